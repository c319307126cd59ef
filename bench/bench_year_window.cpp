// R9: "Año..." on a type of the 10^7-row set, offscreen on the local protocol: from the click
// to the year window painted with its twelve months (the pending days saved, the year read in
// one ranged request, classified, counted and drawn), beside the same year read straight
// through QtSql in the same run.
#include "CalenData.h"
#include "OursServer.h"
#include "SqliteFloor.h"
#include "Stats.h"

#include "module/CGnCalenCrear.h"
#include "module/DGnCalen.h"
#include "module/UAnio.h"
#include "module/UGnCalen.h"
#include "suite/OQGnProceOP/Ugnproce.h"
#include "toolkit/widgets/TApplication.h"
#include "toolkit/widgets/TDialogs.h"
#include <QApplication>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>

using namespace qvbench;

namespace {

constexpr int kRounds = 5;
constexpr int kPerRound = 40;
constexpr int kWarmup = 5;

// Fills the session globals first, then creates the data module and after it the form, and finally
// picks type and month. It may throw with the forms already created; main's catch then calls
// Unload.
void Load(const std::string& path, const MonthKey& key) {
    const Credentials credentials = BenchCredentials();
    gStProtocolo = QStringLiteral("local");
    gStAliasCnx = QStringLiteral("bench");
    gStParSrv = QString::fromStdString(path);
    gStParUsu = QString::fromStdString(credentials.user);
    gStParPas = QString::fromStdString(credentials.password);
    gStParEmp = QString::number(key.codEmpr);
    gSlParams = QStringList{QString::fromStdString(key.iniTipc), QStringLiteral("QGnCalen"),
                            QStringLiteral("Calendarios")};
    CGnCalen::CrearConReferencia(DtmGnCalen);
    CGnCalen::CrearConReferencia(FrmGnCalen);
    FrmGnCalen->show();
    if (!QTest::qWaitForWindowExposed(FrmGnCalen)) {
        throw std::runtime_error("la forma principal no llegó a mostrarse");
    }
    TQvCmbCodigo& tipos = *FrmGnCalen->QvCmbCdgTipca;
    // The combo is searched by code: for the large set the probe is type 5 of company 25.
    const int indice = tipos.Codigos().IndexOf(QString::number(key.codTipc));
    if (indice < 0) {
        throw std::runtime_error("el tipo de la prueba no está en la lista");
    }
    tipos.setCurrentIndex(indice);
    // Qt emits activated only for a choice made by the user, so setting the index from code has to
    // be followed by the signal itself.
    emit tipos.activated(indice);
    // Moves the form to March 2024; the year window is later expected to show that year's 366
    // days.
    FrmGnCalen->DrwCalPrincipal->SetCalendarDate(
        qv::TDateTime::EncodeDate(key.from.year(), key.from.month(), key.from.day()));
}

// Counts the paints of the year, so the figure is known to include one.
class PaintWatch : public QObject {
public:
    // The watch does not own the widget, which has to outlive it: the destructor still uses it to
    // take the filter off.
    explicit PaintWatch(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    ~PaintWatch() override { widget_->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Returning false lets the event go on to the widget, so counting does not stop the
        // painting.
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }

private:
    QWidget* widget_;
};

// Releases the form before the data module, the reverse of the order in Load, and then clears the
// session values Load had set.
void Unload() {
    CGnCalen::LiberarReferencia(FrmGnCalen);
    CGnCalen::LiberarReferencia(DtmGnCalen);
    LimpiarParametrosDGnCalen();
    LimpiarValoresDeSesion();
    qv::Application().Tag = 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* what = "year window opened at 10^7 rows, click to painted, offscreen, local SQLite";
    const char* goal = "≤ 30 ms median";
    // Holds a value only while a measured click is running; a year window that opens at any other
    // time counts as unexpected.
    std::optional<std::chrono::steady_clock::time_point> start;
    double painted = -1.0;
    int days = 0;
    int unexpected = 0;
    // Runs inside the click: the button opens a modal form, this handler answers for it, and only
    // then does mouseClick return to the code that reads painted and days.
    qv::TScopedDialogHandler answers([&](const qv::TDialogRequest& request) {
        auto* anio = dynamic_cast<TFrmAnio*>(request.form);
        // Any other dialog is cancelled so the run can go on, but it is counted, and one is enough
        // to reject the whole result at the end.
        if (request.kind != qv::TDialogRequest::Kind::ModalForm || anio == nullptr || !start) {
            ++unexpected;
            std::fprintf(stderr, "bench_year_window: diálogo inesperado: %s\n",
                         request.text.toLocal8Bit().constData());
            return static_cast<int>(qv::mrCancel);
        }
        // Installed before the wait, so a paint that comes with the exposure is counted too.
        PaintWatch watch(anio->PntAnio);
        // Painted means on the screen: the window is exposed, then its year is drawn.
        if (!QTest::qWaitForWindowExposed(anio)) {
            ++unexpected;
        }
        // repaint() draws before it returns, where update() would only queue the event, so the
        // time taken next includes the drawing.
        anio->repaint();
        painted = MicrosSince(*start);
        if (watch.paints == 0) {
            ++unexpected;
            std::fprintf(stderr, "bench_year_window: la ventana no pintó el año\n");
        }
        days = anio->Pagina().Anio.total.days;
        return static_cast<int>(qv::mrCancel);
    });
    try {
        if (ServerExe().empty()) {
            throw std::runtime_error("this build has no qgncalen-server to prepare the data");
        }
        const DataSetSpec dataSet = LargeSet();
        const std::string path = EnsureServerSet(dataSet);
        MonthKey key = ProbeMonth(dataSet);
        Load(path, key);
        MonthKey year = key;
        // Widens the probe month to its whole year, 2024-01-01 to 2024-12-31, so the floor reads
        // the same 366 days the window shows.
        year.from = QDate(key.from.year(), 1, 1);
        year.to = QDate(key.from.year(), 12, 31);
        SqliteMonthQuery floorQuery(path);

        const auto ours = [&] {
            // The negative mark keeps a click that opens no window from passing off the previous
            // click's time as its own.
            painted = -1.0;
            start = std::chrono::steady_clock::now();
            QTest::mouseClick(FrmGnCalen->BtnAnio, Qt::LeftButton);
            start.reset();
            if (painted < 0 || days != year.from.daysInYear()) {
                throw std::runtime_error("la ventana del año no se abrió con el año entero");
            }
            return painted;
        };
        const auto floor = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            const int rows = floorQuery.Run(year);
            const double micros = MicrosSince(t0);
            if (rows != year.from.daysInYear()) {
                throw std::runtime_error("QtSql devolvió " + std::to_string(rows) +
                                         " filas para el año");
            }
            return micros;
        };
        // Five calls to each side whose times are dropped, so first-use costs stay out of the
        // samples.
        for (int i = 0; i < kWarmup; ++i) {
            ours();
            floor();
        }
        Samples oursSamples;
        Samples floorSamples;
        // Blocks of 40 calls take turns, 5 × 40 = 200 samples a side, so a slow drift of the
        // machine falls on both.
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kPerRound; ++i) {
                oursSamples.Add(ours());
            }
            for (int i = 0; i < kPerRound; ++i) {
                floorSamples.Add(floor());
            }
        }
        // Comes before the check, so a dialog raised while the forms are released is counted as
        // well.
        Unload();
        if (unexpected > 0) {
            throw std::runtime_error("la forma mostró diálogos inesperados");
        }
        // Times are in microseconds, so the goal of 30 ms is 30000. Only the median decides the
        // verdict; the p99 and the ratio to the floor are shown for information.
        const double median = oursSamples.Median();
        PrintRow(
            {"R9", what,
             FormatMillis(median) + " (p99 " + FormatMillis(oursSamples.Percentile(99.0)) + ")",
             FormatMillis(floorSamples.Median()), FormatRatio(median / floorSamples.Median()), goal,
             YesNo(median <= 30000.0)});
    } catch (const std::exception& error) {
        Unload();
        std::fprintf(stderr, "bench_year_window: %s\n", error.what());
        PrintNotMeasured("R9", what, goal, error.what());
        return 1;
    }
    return 0;
}
