// R8: the main form's month switch, offscreen on a local SQLite database: a click on the month
// spin until the grid has painted the new month (its days read through the month query).
#include "Stats.h"

#include "module/CGnCalenCrear.h"
#include "module/DGnCalen.h"
#include "module/UGnCalen.h"
#include "server/core/Admin.h"
#include "suite/OQGnProceOP/Ugnproce.h"
#include "toolkit/widgets/TApplication.h"
#include "toolkit/widgets/TDialogs.h"
#include <QApplication>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <cstdio>
#include <stdexcept>

using namespace qvbench;

namespace {

constexpr int kSwitches = 400;
// These first switches are clicked and checked like the others but not kept, so the loop makes 424
// clicks and yields 400 samples.
constexpr int kWarmup = 24;
const char* const kUser = "BENCH";
const char* const kPassword = "clave-del-banco-de-pruebas";

// Two years of stored days of the loaded type, so that each switch reads a stored month.
void StoreDays(const std::string& path) {
    const QString name = QStringLiteral("bench-form-setup");
    {
        // The inner block destroys the connection handle and the query before removeDatabase runs,
        // because Qt warns that a connection is still in use if either outlives it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QString::fromStdString(path));
        if (!db.open()) {
            throw std::runtime_error(db.lastError().text().toStdString());
        }
        QSqlQuery query(db);
        // One transaction holds all the inserts; without it SQLite would commit each day
        // separately and the setup would be much slower.
        db.transaction();
        query.exec("insert into gn_tipca (cod_empr, cod_tipc, ini_tipc, nom_tipc, act_usua, "
                   "act_hora, act_esta) values (1, 1, 'BI', 'GENERAL', 'BENCH', "
                   "'2020-01-01 00:00:00', 'A')");
        query.prepare("insert into gn_calen (cod_empr, cod_tipc, ini_tipc, fec_cale, tip_dias, "
                      "ind_labo, act_usua, act_hora, act_esta) values (1, 1, 'BI', ?, ?, ?, "
                      "'BENCH', '2020-01-01 00:00:00', 'A')");
        const int year = QDate::currentDate().year();
        // Runs from 1 January of last year to 31 December of this one: in 2025 that is 366 + 365 =
        // 731 rows.
        for (QDate day(year - 1, 1, 1); day.year() <= year; day = day.addDays(1)) {
            const bool sunday = day.dayOfWeek() == 7;
            // Values bind by position, so these three calls must keep the order of the
            // placeholders: fec_cale, tip_dias, ind_labo.
            query.addBindValue(day.toString(Qt::ISODate));
            query.addBindValue(sunday ? "D" : "H");
            query.addBindValue(sunday ? "N" : "S");
            if (!query.exec()) {
                throw std::runtime_error(query.lastError().text().toStdString());
            }
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(name);
}

// Fills the session globals before either object is created. The path, user, password and company
// have to match what main stored in the database, and "BI" the type StoreDays wrote.
void Load(const std::string& path) {
    gStProtocolo = QStringLiteral("local");
    gStAliasCnx = QStringLiteral("calendario");
    gStParSrv = QString::fromStdString(path);
    gStParUsu = QString::fromLatin1(kUser);
    gStParPas = QString::fromLatin1(kPassword);
    gStParEmp = QStringLiteral("1");
    gSlParams = QStringList{QStringLiteral("BI"), QStringLiteral("QGnCalen"),
                            QStringLiteral("Calendarios")};
    CGnCalen::CrearConReferencia(DtmGnCalen);
    CGnCalen::CrearConReferencia(FrmGnCalen);
    FrmGnCalen->show();
    // Runs the event loop until the window is exposed or the wait times out, so the first click
    // doesn't meet a form that isn't on screen yet.
    if (!QTest::qWaitForWindowExposed(FrmGnCalen)) {
        throw std::runtime_error("la forma principal no llegó a mostrarse");
    }
}

// Releases in the reverse order of Load. It is also called from main's catch block, so it can run
// after a Load that stopped halfway, or a second time when the dialog check throws.
void Unload() {
    CGnCalen::LiberarReferencia(FrmGnCalen);
    CGnCalen::LiberarReferencia(DtmGnCalen);
    LimpiarParametrosDGnCalen();
    LimpiarValoresDeSesion();
    qv::Application().Tag = 0;
}

// Up through the year and back down, since the month spin stays inside its year.
Samples SwitchMonths() {
    TFrmGnCalen& form = *FrmGnCalen;
    TDrawCalendar& grid = *form.DrwCalPrincipal;
    bool up = true;
    Samples samples;
    for (int i = 0; i < kSwitches + kWarmup; ++i) {
        const int month = grid.CalendarDate().ToQDate().month();
        // Turns round only at the ends of the year and otherwise keeps its direction: from
        // November it goes up to 12, then down to 1, then up again.
        up = month == 12 ? false : month == 1 ? true : up;
        QWidget* button = up ? form.SpnBtnMonth->UpButton() : form.SpnBtnMonth->DownButton();
        const auto start = std::chrono::steady_clock::now();
        QTest::mouseClick(button, Qt::LeftButton);
        // repaint() paints before it returns, which puts the painting inside the timed span;
        // update() would only queue it.
        grid.repaint();
        const double micros = MicrosSince(start);
        // Checked after the clock is read, so it adds nothing to the sample. A click that had no
        // effect would otherwise count as a very fast switch.
        if (grid.CalendarDate().ToQDate().month() == month) {
            throw std::runtime_error("el clic en el mes no cambió el mes mostrado");
        }
        if (i >= kWarmup) {
            samples.Add(micros);
        }
    }
    return samples;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* what = "month switch in the main form, offscreen, local SQLite";
    const char* goal = "≤ 16 ms median";
    int dialogs = 0;
    // Answers every dialog with No, so that an unattended run doesn't wait for a person, and
    // counts it. It is declared outside the try block so that it still answers during the catch
    // block's Unload.
    qv::TScopedDialogHandler answers([&dialogs](const qv::TDialogRequest& request) {
        ++dialogs;
        std::fprintf(stderr, "bench_form: diálogo inesperado: %s\n",
                     request.text.toLocal8Bit().constData());
        return static_cast<int>(qv::mrNo);
    });
    try {
        QTemporaryDir dir;
        if (!dir.isValid()) {
            throw std::runtime_error("no se pudo crear la carpeta temporal");
        }
        const std::string path = dir.filePath("calendario.db").toStdString();
        namespace admin = qgn::server::admin;
        admin::InitDatabase(path);
        admin::AddCompany(path, 1, "EMPRESA 1");
        admin::AddUser(path, kUser, kPassword, false, {1});
        StoreDays(path);
        Load(path);
        const Samples samples = SwitchMonths();
        Unload();
        // Comes after Unload so that dialogs raised while closing count too. Even one discards the
        // timings, and the row is printed as not measured.
        if (dialogs > 0) {
            throw std::runtime_error("la forma mostró diálogos durante los cambios de mes");
        }
        const double median = samples.Median();
        // The samples are in microseconds, so the 16 ms goal is compared as 16000.
        PrintRow({"R8", what,
                  FormatMillis(median) + " (p99 " + FormatMillis(samples.Percentile(99.0)) + ")",
                  "—", "—", goal, YesNo(median <= 16000.0)});
    } catch (const std::exception& error) {
        Unload();
        std::fprintf(stderr, "bench_form: %s\n", error.what());
        PrintNotMeasured("R8", what, goal, error.what());
        return 1;
    }
    return 0;
}
