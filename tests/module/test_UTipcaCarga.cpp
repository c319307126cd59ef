// The calendar-type dialogs in the plug-in loaded through its exports, on a demonstration
// database: a user adds a type, classifies a day of it, renames it and deletes it, and each
// step is found stored in the database file.

#include "CalendarPluginTest.h"
#include "suite/OQGnProceOP/Ugnproce.h"

#include "toolkit/widgets/TDialogs.h"
#include "toolkit/widgets/TForm.h"
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTest>
#include <functional>
#include <map>

namespace {

// Teclear and Pulsar find widgets by object name and plain Qt class, so renaming a widget in a
// dialog breaks these tests at run time and not when they are compiled.
class CargaDeTipos : public CalendarPluginTest {
protected:
    // One value of the database file, read straight.
    QString Leer(const QString& pStSql) const {
        // The result stays empty both when no row matches and when the value is null, so a check
        // for "0" cannot pass by a missing row.
        QString lStValor;
        m_base.Query(pStSql, [&](QSqlQuery& q) {
            if (q.next()) {
                lStValor = q.value(0).toString();
            }
        });
        return lStValor;
    }

    static void Teclear(QWidget* pVentana, const char* pChNombre, const QString& pStTexto) {
        auto* lEdit = pVentana->findChild<QLineEdit*>(QString::fromLatin1(pChNombre));
        ASSERT_NE(lEdit, nullptr) << pChNombre;
        pVentana->activateWindow();
        lEdit->setFocus();
        // Selecting everything first makes the typed text replace the old name; otherwise it would
        // be added to it.
        lEdit->selectAll();
        QTest::keyClicks(lEdit, pStTexto);
    }

    static void Pulsar(QWidget* pVentana, const char* pChNombre) {
        auto* lBoton = pVentana->findChild<QPushButton*>(QString::fromLatin1(pChNombre));
        ASSERT_NE(lBoton, nullptr) << pChNombre;
        QTest::mouseClick(lBoton, Qt::LeftButton);
    }
};

} // namespace

TEST_F(CargaDeTipos, UnTipoSeAnadeClasificaRenombraYBorraYCadaPasoQuedaGuardado) {
    // The person's part in each dialog, by the dialog's name; confirmations are answered Yes.
    std::map<QString, std::function<void(QWidget*)>> lAcciones;
    std::vector<QString> lErrores;
    // While this object lives the toolkit's dialogs come to the lambda, and its return value is
    // the person's answer.
    qv::TScopedDialogHandler lManejador([&](const qv::TDialogRequest& r) {
        if (r.kind == qv::TDialogRequest::Kind::Error) {
            lErrores.push_back(r.text);
        }
        if (r.kind == qv::TDialogRequest::Kind::Confirmation) {
            return static_cast<int>(qv::mrYes);
        }
        if (r.kind == qv::TDialogRequest::Kind::ModalForm) {
            // The action is looked up when the dialog opens, so each step can register its own
            // just before pressing the button.
            const auto lAccion = lAcciones.find(r.form->objectName());
            EXPECT_NE(lAccion, lAcciones.end()) << r.form->objectName().toStdString();
            // An unexpected dialog fails the check above without ending the function, so the
            // iterator is tested again before it is used.
            if (lAccion != lAcciones.end()) {
                lAccion->second(r.form);
            }
            return static_cast<int>(qv::mrNone);
        }
        return static_cast<int>(qv::mrOk);
    });
    QWidget* lForma = CargarEnLaDemostracion();
    ASSERT_NE(lForma, nullptr);
    auto* lCombo = lForma->findChild<QComboBox*>(u"QvCmbCdgTipca"_qs);
    ASSERT_NE(lCombo, nullptr);
    // The new type gets code 3 after the demonstration's two. The text goes into the select list
    // as it is, so an expression such as count(*) works as well as a column.
    const auto Tipo3 = [&](const char* pChColumna) {
        return Leer(QStringLiteral("select %1 from gn_tipca where cod_empr = 1 and ini_tipc = "
                                   "'BI' and cod_tipc = 3")
                        .arg(QString::fromLatin1(pChColumna)));
    };

    // Registered before the press, because the dialog opens and is answered inside that click.
    lAcciones[u"FrmTipca"_qs] = [&](QWidget* d) {
        Teclear(d, "DBEnom_tipc", u"feriados"_qs);
        Pulsar(d, "BtBtnAceptar");
    };
    Pulsar(lForma, "BtnNuevoTipca");
    // Typed in small letters, stored in capitals.
    EXPECT_EQ(Tipo3("nom_tipc"), u"FERIADOS"_qs);
    EXPECT_EQ(lCombo->currentText(), u"FERIADOS"_qs);

    auto* lRadios = lForma->findChild<QGroupBox*>(u"RdGrpTipoDia"_qs);
    ASSERT_NE(lRadios, nullptr);
    const auto lBotones = lRadios->findChildren<QRadioButton*>();
    // The index below is only meaningful with exactly three buttons; the last one stores 'F'.
    ASSERT_EQ(lBotones.size(), 3);
    QTest::mouseClick(lBotones[2], Qt::LeftButton);
    Pulsar(lForma, "BitBtnAcepta");
    // Exactly one row: only the selected day takes the type, not the whole month.
    EXPECT_EQ(Leer(u"select count(*) from gn_calen where cod_empr = 1 and ini_tipc = 'BI' and "
                   "cod_tipc = 3 and tip_dias = 'F'"_qs),
              u"1"_qs);

    lAcciones[u"FrmTipcaEdit"_qs] = [&](QWidget* d) {
        Teclear(d, "DBEdtnom_tipc", u"feriados nacionales"_qs);
        Pulsar(d, "BitBtnOK");
    };
    Pulsar(lForma, "BtnEditar");
    EXPECT_EQ(Tipo3("nom_tipc"), u"FERIADOS NACIONALES"_qs);
    // The rename also marks the row as modified.
    EXPECT_EQ(Tipo3("act_esta"), u"M"_qs);
    EXPECT_EQ(lCombo->currentText(), u"FERIADOS NACIONALES"_qs);

    // The first button deletes, after the question that the handler answers with Yes, and leaves
    // the dialog open; the second closes it.
    lAcciones[u"FrmTipcaDel"_qs] = [&](QWidget* d) {
        Pulsar(d, "BitBtnDelete");
        Pulsar(d, "BitBtnOK");
    };
    Pulsar(lForma, "BtnBorrar");
    EXPECT_EQ(Tipo3("count(*)"), u"0"_qs);
    // The days are counted apart from the type, since rows left behind would belong to a type that
    // is gone.
    EXPECT_EQ(Leer(u"select count(*) from gn_calen where cod_empr = 1 and ini_tipc = 'BI' and "
                   "cod_tipc = 3"_qs),
              u"0"_qs);
    // The two demonstration types remain and none is chosen.
    EXPECT_EQ(lCombo->count(), 2);
    EXPECT_EQ(lCombo->currentIndex(), -1);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(lErrores.empty()) << lErrores.front().toStdString();
}
