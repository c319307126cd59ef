#pragma once

// Measures every caption of a window against the control that shows it, in the font the
// control really has: a label's text against its contents, a check box's or radio item's text
// against the room the style leaves beside the indicator, a button's against its face, a group
// box's title and a panel's caption against their width, a combo's items against its edit
// field and a grid's column titles against their columns. Each caption that does not fit comes
// back as "Object: «text» needs N px, has M px".

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>
#include <QWidget>
#include <TStdCtrls.h>
#include <string>
#include <vector>

namespace qv::testing {

namespace rotulos {

inline QString SinAtajo(QString pStTexto) {
    // "&&" shows one ampersand; a single one only marks the shortcut letter.
    pStTexto.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    pStTexto.remove(u'&');
    pStTexto.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return pStTexto;
}

inline QString Nombre(const QWidget* pControl) {
    QString nombre = pControl->objectName();
    for (const QWidget* w = pControl->parentWidget(); nombre.isEmpty() && w;
         w = w->parentWidget()) {
        nombre = w->objectName() + QStringLiteral("/") + pControl->metaObject()->className();
    }
    return nombre;
}

inline void Medir(std::vector<std::string>& pCortados, const QWidget* pControl,
                  const QString& pStTexto, int pInNecesita, int pInTiene) {
    if (pInNecesita > pInTiene) {
        pCortados.push_back(QStringLiteral("%1: «%2» needs %3 px, has %4 px")
                                .arg(Nombre(pControl), pStTexto)
                                .arg(pInNecesita)
                                .arg(pInTiene)
                                .toStdString());
    }
}

} // namespace rotulos

inline std::vector<std::string> RotulosCortados(const QWidget& pVentana) {
    using namespace rotulos;
    std::vector<std::string> cortados;
    for (QWidget* w : pVentana.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&pVentana)) {
            continue;
        }
        const QFontMetrics fm(w->font());
        QStyle* estilo = w->style();
        if (auto* check = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton op;
            op.initFrom(check);
            op.text = check->text();
            const QRect sitio = estilo->subElementRect(QStyle::SE_CheckBoxContents, &op, check);
            Medir(cortados, w, SinAtajo(check->text()),
                  fm.horizontalAdvance(SinAtajo(check->text())), sitio.width());
        } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            QStyleOptionButton op;
            op.initFrom(radio);
            op.text = radio->text();
            const QRect sitio = estilo->subElementRect(QStyle::SE_RadioButtonContents, &op, radio);
            Medir(cortados, w, SinAtajo(radio->text()),
                  fm.horizontalAdvance(SinAtajo(radio->text())), sitio.width());
            // The item itself must lie inside the group that holds it.
            Medir(cortados, w, SinAtajo(radio->text()), radio->geometry().right() + 1,
                  radio->parentWidget()->contentsRect().right() + 1);
        } else if (auto* boton = qobject_cast<QPushButton*>(w)) {
            QStyleOptionButton op;
            op.initFrom(boton);
            op.text = boton->text();
            op.icon = boton->icon();
            op.iconSize = boton->iconSize();
            const QRect cara = estilo->subElementRect(QStyle::SE_PushButtonContents, &op, boton);
            const int icono = boton->icon().isNull() ? 0 : boton->iconSize().width() + 4;
            Medir(cortados, w, SinAtajo(boton->text()),
                  fm.horizontalAdvance(SinAtajo(boton->text())) + icono, cara.width());
        } else if (auto* grupo = qobject_cast<QGroupBox*>(w)) {
            if (grupo->title().trimmed().isEmpty()) {
                continue;
            }
            QStyleOptionGroupBox op;
            op.initFrom(grupo);
            op.text = grupo->title();
            op.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            op.textAlignment = grupo->alignment();
            const QRect titulo =
                estilo->subControlRect(QStyle::CC_GroupBox, &op, QStyle::SC_GroupBoxLabel, grupo);
            Medir(cortados, w, grupo->title(), titulo.right() + 1, grupo->width());
        } else if (auto* etiqueta = qobject_cast<QLabel*>(w)) {
            if (etiqueta->text().isEmpty() || !etiqueta->pixmap().isNull()) {
                continue;
            }
            const QString texto = etiqueta->textFormat() == Qt::PlainText
                                      ? etiqueta->text()
                                      : SinAtajo(etiqueta->text());
            const QRect sitio = etiqueta->contentsRect().adjusted(
                etiqueta->margin(), etiqueta->margin(), -etiqueta->margin(), -etiqueta->margin());
            Medir(cortados, w, texto, fm.horizontalAdvance(texto), sitio.width());
            Medir(cortados, w, texto, fm.height(), sitio.height());
        } else if (auto* panel = dynamic_cast<TPanel*>(w)) {
            if (panel->Caption().isEmpty()) {
                continue;
            }
            Medir(cortados, w, panel->Caption(), fm.horizontalAdvance(panel->Caption()),
                  panel->contentsRect().width());
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox op;
            op.initFrom(combo);
            const QRect campo = estilo->subControlRect(QStyle::CC_ComboBox, &op,
                                                       QStyle::SC_ComboBoxEditField, combo);
            for (int i = 0; i < combo->count(); ++i) {
                Medir(cortados, w, combo->itemText(i), fm.horizontalAdvance(combo->itemText(i)),
                      campo.width());
            }
        } else if (auto* tabla = qobject_cast<QTableView*>(w)) {
            QHeaderView* cabecera = tabla->horizontalHeader();
            const QFontMetrics fmc(cabecera->font());
            for (int c = 0; c < cabecera->count(); ++c) {
                const QString titulo =
                    tabla->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
                const int margen =
                    2 * estilo->pixelMetric(QStyle::PM_HeaderMargin, nullptr, cabecera);
                Medir(cortados, w, titulo, fmc.horizontalAdvance(titulo) + margen,
                      cabecera->sectionSize(c));
            }
        }
    }
    return cortados;
}

// The family each control was really drawn with: the captions are measured in the fonts the
// project ships, so a test can refuse to run on a machine that put another font in their place.
inline std::vector<std::string> FuentesSustituidas(const QWidget& pVentana,
                                                   const QString& pStFamilia) {
    std::vector<std::string> otras;
    for (QWidget* w : pVentana.findChildren<QWidget*>()) {
        const QFontInfo info(w->font());
        if (info.family() != pStFamilia) {
            otras.push_back(
                (rotulos::Nombre(w) + QStringLiteral(": ") + info.family()).toStdString());
        }
    }
    return otras;
}

} // namespace qv::testing
