/*
 * Draws a whole calendar year on one sheet, for the screen and for PDF, and finds which day lies
 * under a point. Everything is laid out in the sheet's own units; Escala alone turns them into the
 * target area, so Dibujar, DiaEnPunto and RectanguloDelDia agree as long as they are given the
 * same area. Dibujar paints the header, the twelve months, the holidays, the legend and the totals
 * in turn, and EscribirPdf runs the same drawing on a PDF page. CeldaDelDia is the one place that
 * positions a day, for painting and for hit testing alike. The day pictures are loaded once and
 * shared.
 */
#include "suite/CGnCalenAnio/UAnioPagina.h"

#include "suite/OQuorvaCliente/SWorkingDays.h"
#include "toolkit/types/QvException.h"
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <array>

// Outside any namespace, as Qt's resource initialisation asks: the pictures live in a static
// library, whose resource table the linker would drop without this reference.
static void InicializarRecursosDelAnio() {
    Q_INIT_RESOURCE(dias);
}

namespace {

using qv::calendar::DayKind;
using qv::calendar::KindCounts;
using qv::calendar::YearDay;

// Sheet units, not pixels: Escala maps them to the target. The vertical positions build on each
// other, so the holidays start at 82 + 3 * 185 + 4 = 641 and the legend at 641 + 4 * 13 + 4 = 697;
// a taller month pushes both down towards the sheet's lower edge.
constexpr double kMargen = 20.0;
constexpr double kArribaMeses = 82.0;
constexpr double kAnchoMes = (TPaginaAnio::kAncho - 2 * kMargen) / 4.0;
constexpr double kAltoMes = 185.0;
constexpr double kAltoCelda = 20.0;
// A month's 185 units are nearly used up: six rows of 20 run from 36 to 156, and two count lines
// of 13 follow from 158 to 184.
constexpr double kArribaCeldas = 36.0;
constexpr double kMargenMes = 5.0;
constexpr double kAnchoCelda = (kAnchoMes - 2 * kMargenMes) / 7.0;
// The year's holidays are listed under the months, in columns, before the legend and totals.
constexpr double kArribaFestivos = kArribaMeses + 3 * kAltoMes + 4.0;
constexpr int kColumnasFestivos = 5;
constexpr int kLineasFestivos = 4;
constexpr double kAltoLineaFestivos = 13.0;
constexpr double kArribaPie = kArribaFestivos + kLineasFestivos * kAltoLineaFestivos + 4.0;

const QColor kColorHabil(0xFF, 0xFF, 0xFF);
const QColor kColorDominical(0xFF, 0xF1, 0xA8);
const QColor kColorFestivo(0xFF, 0xC4, 0xC4);
const QColor kColorOtro(0xD0, 0xD0, 0xD0);
const QColor kColorPorDefecto(0x80, 0x80, 0x80);
const QColor kColorSeleccion(0x00, 0x3C, 0xC8);

// A month 1..12 as the index of the year's per-month tables; any other month gives an index
// past them, which at() refuses.
std::size_t MesIndice(int pInMes) {
    return pInMes >= 1 ? static_cast<std::size_t>(pInMes - 1) : std::size_t{12};
}

// Sunday comes first, to match the columns of ColumnaDelPrimero; the two must change together.
const std::array<const char*, 7> kDiasSemana = {"Do", "Lu", "Ma", "Mi", "Ju", "Vi", "Sá"};

// The size is in pixels, which the painter's transform scales with the rest of the sheet; a size
// in points would depend on the device's resolution. It is rounded to a whole number, 9.5 giving
// 10, and kept at 1 or more because Qt refuses a pixel size of zero or less.
QFont Fuente(double pDbAlto, bool pBoNegrita = false, bool pBoCursiva = false) {
    QFont fuente(QStringLiteral("DejaVu Sans"));
    fuente.setPixelSize(qMax(1, qRound(pDbAlto)));
    fuente.setBold(pBoNegrita);
    fuente.setItalic(pBoCursiva);
    fuente.setHintingPreference(QFont::PreferNoHinting);
    return fuente;
}

// The module's day pictures, with white made see-through as the month grid draws them.
QImage Imagen(const char* pChNombre) {
    // The resource has to be registered before the path below can be found.
    InicializarRecursosDelAnio();
    QImage imagen(QStringLiteral(":/dias/") + QString::fromLatin1(pChNombre));
    if (imagen.isNull()) {
        return imagen;
    }
    // In this format each pixel is one QRgb, which the cast of the scan line relies on, and there
    // is an alpha channel for the value 0 to mean fully transparent.
    imagen = imagen.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < imagen.height(); ++y) {
        auto* fila = reinterpret_cast<QRgb*>(imagen.scanLine(y));
        for (int x = 0; x < imagen.width(); ++x) {
            // The mask leaves alpha out of the test. Only pure white is cleared; a near white such
            // as 0xFEFEFE stays.
            if ((fila[x] & 0xFFFFFF) == 0xFFFFFF) {
                fila[x] = 0;
            }
        }
    }
    return imagen;
}

// A picture that cannot be loaded stays a null image, so whoever draws one tests isNull() first.
// Labora is used by the legend alone.
struct TRcImagenes {
    QImage HabLab = Imagen("HABLAB");
    QImage DomLab = Imagen("DOMLAB");
    QImage FesLab = Imagen("FESLAB");
    QImage HabNol = Imagen("HABNOL");
    QImage DomNol = Imagen("DOMNOL");
    QImage FesNol = Imagen("FESNOL");
    QImage Labora = Imagen("LABORA");
};

// Loaded on the first call and kept until the program ends, so pointers to these images stay
// valid.
const TRcImagenes& Imagenes() {
    static const TRcImagenes imagenes;
    return imagenes;
}

// The same choice as the month grid's: kind and working flag; nothing for codes this editor
// never writes.
const QImage* ImagenDelDia(const YearDay& pDia) {
    const TRcImagenes& im = Imagenes();
    const bool laborable = pDia.cls.laborable == 'S';
    // Checked before the kind, so that an unknown flag is not taken for a day that is not worked,
    // which is what the false laborable would otherwise choose.
    if (pDia.cls.laborable != 'S' && pDia.cls.laborable != 'N') {
        return nullptr;
    }
    switch (pDia.kind) {
    case DayKind::Habil:
        return laborable ? &im.HabLab : &im.HabNol;
    case DayKind::Dominical:
        return laborable ? &im.DomLab : &im.DomNol;
    case DayKind::Festivo:
        return laborable ? &im.FesLab : &im.FesNol;
    case DayKind::Other:
        return nullptr;
    }
    return nullptr;
}

// The colour follows the kind alone; the working flag shows only in the picture. A value outside
// the enumerators is drawn as Other.
QColor ColorDelDia(DayKind pKind) {
    switch (pKind) {
    case DayKind::Habil:
        return kColorHabil;
    case DayKind::Dominical:
        return kColorDominical;
    case DayKind::Festivo:
        return kColorFestivo;
    case DayKind::Other:
        return kColorOtro;
    }
    return kColorOtro;
}

QString Texto(const std::string& pStTexto) {
    return QString::fromStdString(pStTexto);
}

// "Hábiles 22 · Dominicales 4" over "Festivos 1 · Laborables 22", with "Otros" only where a
// stored day has a kind of its own.
QStringList LineasDeConteo(const KindCounts& pConteo, bool pBoTemporadas) {
    const qv::calendar::CountCaptions r = qv::calendar::CaptionsFor(pBoTemporadas);
    QString segunda = QStringLiteral("%1 %2 · %3 %4")
                          .arg(Texto(r.festivos))
                          .arg(pConteo.festivos)
                          .arg(Texto(r.laborables))
                          .arg(pConteo.laborables);
    if (pConteo.otros > 0) {
        segunda += QStringLiteral(" · %1 %2").arg(Texto(r.otros)).arg(pConteo.otros);
    }
    return {QStringLiteral("%1 %2 · %3 %4")
                .arg(Texto(r.habiles))
                .arg(pConteo.habiles)
                .arg(Texto(r.dominicales))
                .arg(pConteo.dominicales),
            segunda};
}

// Months run left to right, four to a row: July has index 6, so it takes column 2 of row 1, at y =
// 82 + 185 = 267.
QPointF OrigenDelMes(int pInMes) {
    const int indice = pInMes - 1;
    return {kMargen + (indice % 4) * kAnchoMes, kArribaMeses + (indice / 4) * kAltoMes};
}

// Weeks start on Sunday, as in the month grid of the main form.
int ColumnaDelPrimero(const QDate& pPrimero) {
    // Qt numbers Monday 1 to Sunday 7, so the remainder puts Sunday at 0 and leaves Saturday at 6.
    return pPrimero.dayOfWeek() % 7;
}

// Days are counted from the Sunday of the week that holds the 1st. March 2025 starts on a
// Saturday, column 6, so the 31st is place 6 + 31 - 1 = 36: column 36 % 7 = 1, Monday, and row 36
// / 7 = 5, the sixth and last row a month can need.
QRectF CeldaDelDia(const QDate& pFecha) {
    const QPointF origen = OrigenDelMes(pFecha.month());
    const int casilla =
        ColumnaDelPrimero(QDate(pFecha.year(), pFecha.month(), 1)) + pFecha.day() - 1;
    return {origen.x() + kMargenMes + (casilla % 7) * kAnchoCelda,
            origen.y() + kArribaCeldas + (casilla / 7) * kAltoCelda, kAnchoCelda, kAltoCelda};
}

void DibujarDia(QPainter& p, const YearDay& pDia, const QDate& pFecha, bool pBoSeleccionado) {
    // Half a unit inside the cell, so that neighbouring days do not draw their borders over each
    // other.
    const QRectF celda = CeldaDelDia(pFecha).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillRect(celda, ColorDelDia(pDia.kind));
    p.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 0.5));
    p.drawRect(celda);
    // Stored days in black and bold; days that only take their weekday default in grey italics.
    p.setFont(Fuente(9.5, pDia.stored, !pDia.stored));
    p.setPen(pDia.stored ? Qt::black : kColorPorDefecto);
    p.drawText(celda.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignTop,
               QString::number(pFecha.day()));
    // This test comes first, so ImagenDelDia is asked only about days it has a picture for. A zero
    // code is shown as a space, since a null character has no place in the text.
    if (pDia.kind == DayKind::Other || (pDia.cls.laborable != 'S' && pDia.cls.laborable != 'N')) {
        // A code this editor never writes is shown as it is stored.
        p.setFont(Fuente(9.5, true));
        p.setPen(Qt::black);
        const QString codigo =
            QStringLiteral("%1/%2").arg(QChar(pDia.cls.tipoDia ? pDia.cls.tipoDia : ' '),
                                        QChar(pDia.cls.laborable ? pDia.cls.laborable : ' '));
        p.drawText(celda.adjusted(2, 0, -2, -1), Qt::AlignRight | Qt::AlignBottom, codigo);
    } else if (const QImage* imagen = ImagenDelDia(pDia); imagen && !imagen->isNull()) {
        // Bottom right, clear of the day's number at the top left.
        const QRectF destino(celda.right() - 26.0, celda.bottom() - 10.5, 25.0, 10.0);
        p.drawImage(destino, *imagen);
    }
    // Drawn last and inside the border, so neither the picture nor the day's own frame covers the
    // mark. Without NoBrush the rectangle could be filled over the day.
    if (pBoSeleccionado) {
        p.setPen(QPen(kColorSeleccion, 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(celda.adjusted(1, 1, -1, -1));
    }
}

void DibujarMes(QPainter& p, const TRcPaginaAnio& pPagina, int pInMes, const QDate& pSeleccion) {
    const QPointF o = OrigenDelMes(pInMes);
    const QRectF caja(o.x() + 2, o.y() + 2, kAnchoMes - 4, kAltoMes - 4);
    p.setPen(QPen(QColor(0x90, 0x90, 0x90), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRect(caja);
    p.setPen(Qt::black);
    p.setFont(Fuente(13, true));
    p.drawText(QRectF(o.x(), o.y() + 3, kAnchoMes, 18), Qt::AlignCenter,
               TPaginaAnio::NombreDelMes(pInMes));
    p.setFont(Fuente(9.5, true));
    for (std::size_t c = 0; c < kDiasSemana.size(); ++c) {
        p.setPen(c == 0 ? QColor(0xA0, 0x00, 0x00) : QColor(Qt::black));
        p.drawText(QRectF(o.x() + kMargenMes + static_cast<double>(c) * kAnchoCelda, o.y() + 20,
                          kAnchoCelda, 14),
                   Qt::AlignCenter, QString::fromUtf8(kDiasSemana[c]));
    }
    // The table holds the days in order from the 1st, so entry d is day d + 1. A month outside
    // 1..12 raises here.
    const auto& dias = pPagina.Anio.months.at(MesIndice(pInMes));
    for (std::size_t d = 0; d < dias.size(); ++d) {
        const QDate fecha(pPagina.Anio.year, pInMes, static_cast<int>(d) + 1);
        // A null pSeleccion equals none of these dates, so no day is marked.
        DibujarDia(p, dias[d], fecha, fecha == pSeleccion);
    }
    p.setPen(Qt::black);
    p.setFont(Fuente(9.5));
    const QStringList lineas =
        LineasDeConteo(pPagina.Anio.perMonth.at(MesIndice(pInMes)), pPagina.Anio.season);
    // Placed below six rows even when the month fills only four or five, so the counts line up
    // across a row of months.
    for (int i = 0; i < lineas.size(); ++i) {
        p.drawText(QRectF(o.x() + kMargenMes, o.y() + kArribaCeldas + 6 * kAltoCelda + 2 + i * 13,
                          kAnchoMes - 2 * kMargenMes, 13),
                   Qt::AlignLeft | Qt::AlignVCenter, lineas[i]);
    }
}

void DibujarEncabezado(QPainter& p, const TRcPaginaAnio& pPagina) {
    p.setPen(Qt::black);
    p.setFont(Fuente(20, true));
    p.drawText(QRectF(kMargen, 14, 900, 28), Qt::AlignLeft | Qt::AlignVCenter,
               TPaginaAnio::NombreDelCalendario(pPagina));
    p.setFont(Fuente(13));
    p.drawText(QRectF(kMargen, 44, 900, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Empresa: %1").arg(pPagina.Empresa));
    p.setFont(Fuente(32, true));
    // The box ends at the right margin and the text is aligned to that end, so the year keeps its
    // place at any sheet width.
    p.drawText(QRectF(TPaginaAnio::kAncho - kMargen - 200, 14, 200, 52),
               Qt::AlignRight | Qt::AlignVCenter, QString::number(pPagina.Anio.year));
}

// The entry in its place: a long name ("Sagrado Corazón; San Pedro y San Pablo") is written in
// smaller letters until it fits its column, and cut only where even the smallest legible size
// does not hold it.
void DibujarEntradaDeFestivo(QPainter& p, const QRectF& pCaja, const QString& pStEntrada,
                             bool pBoNegrita) {
    constexpr double kMasChica = 7.0;
    double alto = 9.5;
    p.setFont(Fuente(alto, pBoNegrita));
    // Fuente rounds to whole pixels, so the steps 9.5, 9, 8.5, 8, 7.5 and 7 come out as 10, 9, 9,
    // 8, 8 and 7. The loop stops at 7 even if the entry is still too wide.
    while (alto > kMasChica &&
           QFontMetricsF(p.font()).horizontalAdvance(pStEntrada) > pCaja.width()) {
        alto -= 0.5;
        p.setFont(Fuente(alto, pBoNegrita));
    }
    // elidedText returns the entry unchanged when it fits, so the dots appear only after the
    // smallest size has failed.
    p.drawText(pCaja, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(pStEntrada, Qt::ElideRight, pCaja.width()));
}

// Column by column, each name in its column; what does not fit is counted in the last place.
void DibujarFestivos(QPainter& p, const TRcPaginaAnio& pPagina) {
    const QStringList festivos = TPaginaAnio::Festivos(pPagina);
    const double ancho = (TPaginaAnio::kAncho - 2 * kMargen) / kColumnasFestivos;
    // Five columns of four lines give 20 places; the heading takes one and leaves 19.
    const int lugares = kColumnasFestivos * kLineasFestivos - 1;
    QStringList entradas = festivos.mid(0, lugares);
    if (festivos.size() > lugares) {
        // The last name kept gives its place to the count, so it is counted too. With 25 holidays,
        // 18 are named and the line says 25 - 19 + 1 = 7 more. The list cannot be empty here, so
        // back() is valid.
        entradas.back() = QStringLiteral("y %1 festivos más").arg(festivos.size() - lugares + 1);
    }
    if (festivos.isEmpty()) {
        entradas << QStringLiteral("ninguno en el año");
    }
    // Added after the cut, as the place it takes is already set aside in lugares. It becomes entry
    // 0, the only bold one.
    entradas.prepend(QStringLiteral("Festivos del año:"));
    p.setPen(Qt::black);
    for (int i = 0; i < entradas.size(); ++i) {
        const QRectF caja(kMargen + (i / kLineasFestivos) * ancho,
                          kArribaFestivos + (i % kLineasFestivos) * kAltoLineaFestivos, ancho - 6,
                          kAltoLineaFestivos);
        DibujarEntradaDeFestivo(p, caja, entradas[i], i == 0);
    }
}

// Writes in whatever font the caller has set. The picture is optional and is stretched to 30 by
// 12, larger than the 25 by 10 it has in a day's cell.
void DibujarMuestra(QPainter& p, const QPointF& pEn, const QColor& pColor, const QImage* pImagen,
                    const QString& pStTexto) {
    const QRectF caja(pEn.x(), pEn.y(), 36, 16);
    p.fillRect(caja, pColor);
    p.setPen(QPen(QColor(0x90, 0x90, 0x90), 0.5));
    p.drawRect(caja);
    if (pImagen && !pImagen->isNull()) {
        p.drawImage(QRectF(caja.left() + 3, caja.top() + 2, 30, 12), *pImagen);
    }
    p.setPen(Qt::black);
    p.drawText(QRectF(pEn.x() + 42, pEn.y(), 150, 16), Qt::AlignLeft | Qt::AlignVCenter, pStTexto);
}

// Repeats the colours, pictures and number styles of DibujarDia, so a change there has to be made
// here as well or the legend stops explaining the page. A calendar of seasons renames the first
// two kinds and keeps the holiday's name.
void DibujarLeyenda(QPainter& p, const TRcPaginaAnio& pPagina) {
    const bool temporadas = pPagina.Anio.season;
    const TRcImagenes& im = Imagenes();
    p.setFont(Fuente(11, true));
    p.setPen(Qt::black);
    p.drawText(QRectF(kMargen, kArribaPie, 200, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Convenciones"));
    p.setFont(Fuente(10.5));
    const double y1 = kArribaPie + 20;
    const double y2 = kArribaPie + 42;
    DibujarMuestra(p, {kMargen, y1}, kColorHabil, &im.HabNol,
                   temporadas ? QStringLiteral("Temporada Baja") : QStringLiteral("Día Hábil"));
    DibujarMuestra(p, {kMargen + 180, y1}, kColorDominical, &im.DomNol,
                   temporadas ? QStringLiteral("Temporada Alta") : QStringLiteral("Día Dominical"));
    DibujarMuestra(p, {kMargen + 360, y1}, kColorFestivo, &im.FesNol,
                   QStringLiteral("Día Festivo"));
    DibujarMuestra(p, {kMargen, y2}, kColorHabil, &im.Labora, QStringLiteral("Día Laborable"));
    DibujarMuestra(p, {kMargen + 180, y2}, kColorOtro, nullptr,
                   QStringLiteral("Otro código guardado"));
    // A sample number in bold black stands for stored days; the grey italic one further on stands
    // for defaults.
    p.setFont(Fuente(10.5, true));
    p.drawText(QRectF(kMargen + 360, y2, 20, 16), Qt::AlignCenter, QStringLiteral("9"));
    p.setFont(Fuente(10.5));
    p.drawText(QRectF(kMargen + 382, y2, 80, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("guardado"));
    p.setFont(Fuente(10.5, false, true));
    p.setPen(kColorPorDefecto);
    p.drawText(QRectF(kMargen + 450, y2, 20, 16), Qt::AlignCenter, QStringLiteral("9"));
    p.setPen(Qt::black);
    p.setFont(Fuente(10.5));
    p.drawText(QRectF(kMargen + 472, y2, 120, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("por defecto"));
}

void DibujarTotales(QPainter& p, const TRcPaginaAnio& pPagina) {
    // Right of the legend, whose last text ends at 20 + 472 + 120 = 612.
    const double izquierda = 640;
    const KindCounts& total = pPagina.Anio.total;
    p.setPen(Qt::black);
    p.setFont(Fuente(11, true));
    p.drawText(QRectF(izquierda, kArribaPie, 460, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Total del año %1").arg(pPagina.Anio.year));
    p.setFont(Fuente(11));
    const QStringList lineas = LineasDeConteo(total, pPagina.Anio.season);
    for (int i = 0; i < lineas.size(); ++i) {
        // The two lines fall at 20 and 38 under the title, which leaves 56 free for the stored
        // days; a third count line would land on top of that text.
        p.drawText(QRectF(izquierda, kArribaPie + 20 + i * 18, 460, 16),
                   Qt::AlignLeft | Qt::AlignVCenter, lineas[i]);
    }
    p.drawText(QRectF(izquierda, kArribaPie + 56, 460, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Días guardados %1 de %2; los demás, por defecto")
                   .arg(total.stored)
                   .arg(total.days));
}

void DibujarPieDeImpresion(QPainter& p, const TRcPaginaAnio& pPagina) {
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setFont(Fuente(9.5));
    // Both values go in one arg() call, which replaces them in a single pass; in chained calls a
    // "%2" inside the user's name would be taken for the date's place.
    p.drawText(QRectF(kMargen, TPaginaAnio::kAlto - 20, TPaginaAnio::kAncho - 2 * kMargen, 16),
               Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Impreso por %1 el %2")
                   .arg(pPagina.Usuario,
                        pPagina.Hora.toString(QStringLiteral("dd/MM/yyyy 'a las' HH:mm"))));
}

// The sheet's units into the area, proportions kept, centred.
QTransform Escala(const QRectF& pDestino) {
    const double s =
        qMin(pDestino.width() / TPaginaAnio::kAncho, pDestino.height() / TPaginaAnio::kAlto);
    const double dx = pDestino.left() + (pDestino.width() - TPaginaAnio::kAncho * s) / 2.0;
    const double dy = pDestino.top() + (pDestino.height() - TPaginaAnio::kAlto * s) / 2.0;
    return QTransform(s, 0, 0, s, dx, dy);
}

} // namespace

// Any month outside 1..12 gives an empty string rather than an error.
QString TPaginaAnio::NombreDelMes(int pInMes) {
    static const QStringList meses = {
        QStringLiteral("Enero"),   QStringLiteral("Febrero"),   QStringLiteral("Marzo"),
        QStringLiteral("Abril"),   QStringLiteral("Mayo"),      QStringLiteral("Junio"),
        QStringLiteral("Julio"),   QStringLiteral("Agosto"),    QStringLiteral("Septiembre"),
        QStringLiteral("Octubre"), QStringLiteral("Noviembre"), QStringLiteral("Diciembre")};
    return pInMes >= 1 && pInMes <= 12 ? meses[pInMes - 1] : QString();
}

void TPaginaAnio::Dibujar(QPainter& pPintor, const QRectF& pDestino, const TRcPaginaAnio& pPagina,
                          bool pBoImpresa, const QDate& pSeleccion) {
    pPintor.save();
    pPintor.setRenderHint(QPainter::Antialiasing, true);
    pPintor.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Combined with the transform the painter already has, not put in its place, so pDestino is in
    // the caller's coordinates. The save and restore around the drawing give the caller its pens,
    // fonts and transform back.
    pPintor.setTransform(Escala(pDestino), true);
    // Covers the sheet only; where pDestino has other proportions, the strips left beside or above
    // and below it are not painted.
    pPintor.fillRect(QRectF(0, 0, kAncho, kAlto), Qt::white);
    DibujarEncabezado(pPintor, pPagina);
    for (int mes = 1; mes <= 12; ++mes) {
        DibujarMes(pPintor, pPagina, mes, pSeleccion);
    }
    DibujarFestivos(pPintor, pPagina);
    DibujarLeyenda(pPintor, pPagina);
    DibujarTotales(pPintor, pPagina);
    if (pBoImpresa) {
        DibujarPieDeImpresion(pPintor, pPagina);
    }
    pPintor.restore();
}

std::optional<QDate> TPaginaAnio::DiaEnPunto(const QRectF& pDestino, int pInAnio,
                                             const QPointF& pPunto) {
    // The point is taken back to sheet units, so it is compared with the same cells the drawing
    // uses.
    const QPointF punto = Escala(pDestino).inverted().map(pPunto);
    for (int mes = 1; mes <= 12; ++mes) {
        const QDate primero(pInAnio, mes, 1);
        for (int d = 1; d <= primero.daysInMonth(); ++d) {
            const QDate fecha(pInAnio, mes, d);
            // A rectangle's edges count as inside, so a point on the border of two days gives the
            // earlier date. Headings, margins and blank places belong to no cell and give nothing.
            if (CeldaDelDia(fecha).contains(punto)) {
                return fecha;
            }
        }
    }
    return std::nullopt;
}

// The whole cell in the caller's coordinates, without the half unit DibujarDia takes off for the
// border.
QRectF TPaginaAnio::RectanguloDelDia(const QRectF& pDestino, const QDate& pFecha) {
    return Escala(pDestino).mapRect(CeldaDelDia(pFecha));
}

void TPaginaAnio::EscribirPdf(const QString& pStRuta, const TRcPaginaAnio& pPagina) {
    QPdfWriter pdf(pStRuta);
    // Set before the page is measured, because width() and height() below are in dots at this
    // resolution.
    pdf.setResolution(300);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                  QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
    pdf.setTitle(Titulo(pPagina));
    pdf.setCreator(QStringLiteral("Calendarios"));
    // Declared after pdf and so destroyed before it, which also holds when the drawing raises.
    QPainter pintor;
    if (!pintor.begin(&pdf)) {
        throw qv::Exception(QStringLiteral("No se pudo escribir el PDF «%1»: compruebe que la "
                                           "carpeta existe y que puede escribir en ella.")
                                .arg(pStRuta));
    }
    // The writer's size leaves out the margins: 277 by 190 mm at 300 dots per inch is about 3272
    // by 2244. The page is drawn as printed, with the user and time at its foot, and without a
    // selected day.
    Dibujar(pintor, QRectF(0, 0, pdf.width(), pdf.height()), pPagina, true);
    // Ended explicitly, since the destructor would have no way to report a failure.
    if (!pintor.end()) {
        throw qv::Exception(QStringLiteral("No se pudo terminar el PDF «%1».").arg(pStRuta));
    }
}
