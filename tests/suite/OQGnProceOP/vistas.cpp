// Renders the process-form base, the month grid and a dialog to PNG files under the offscreen
// platform, so anyone can look at them: vistas CARPETA
#include "suite/OQGnProceOP/FrmFormaProcesos.h"
#include "suite/OQuorvaOPR/Drawcale.h"
#include "toolkit/data/TDataSet.h"
#include "toolkit/data/TDataSource.h"
#include "toolkit/widgets/TDBGrids.h"
#include "toolkit/widgets/TSpin.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <cstdio>

namespace {

// Showing the widget and draining the event queue first lets pending layout and paint work finish
// before grab() copies the picture. The format comes from the suffix of the path, and save()
// creates no folders, so the target folder must already exist. On failure the path goes to stderr
// and the caller gets false.
bool Guardar(QWidget& widget, const QString& path) {
    widget.show();
    QApplication::processEvents();
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "no se pudo escribir %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The circle takes only the left part of a 30 by 12 transparent picture, roughly x 2 to 12, so the
// rest of the mark lets the cell show through.
qv::TBitmap Marca(QColor color) {
    QPixmap pixmap(30, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(color);
    painter.drawEllipse(2, 1, 10, 10);
    return qv::TBitmap(pixmap);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The folder argument is decoded with the locale's encoding; without one the pictures go to
    // the current directory.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    bool ok = true;

    TFrmFormaProcesos base(nullptr, "FrmFormaProcesos");
    base.SetCaption("GESTION GENERAL - Calendarios");
    base.cmbEmpresa->Items().Assign({"1 - Empresa Uno", "2 - Empresa Dos"});
    base.cmbEmpresa->SetItemIndex(0);
    base.LblEstado->SetCaption("Usuario: DEMO");
    // The &= keeps an earlier failure but still calls Guardar, so one unwritable file does not
    // stop the later pictures.
    ok &= Guardar(base, dir + "/forma_procesos.png");

    qv::TForm mes(nullptr, "FrmMes");
    mes.SetClientSize(606, 200);
    auto* year = new qv::TSpinEdit(&mes, "SpnEdtYear");
    year->SetMinValue(1900);
    year->SetMaxValue(3000);
    year->SetValue(2024);
    year->SetBounds(40, 5, 56, 23);
    auto* grid = new TDrawCalendar(&mes, "DrwCalPrincipal");
    grid->UseLongDayNames = true;
    grid->SetBounds(10, 30, 586, 158);
    grid->SetCalendarDate(qv::TDateTime::EncodeDate(2024, 3, 15));
    // Headers and blank cells leave early because their text is no day number and could not form a
    // date below.
    grid->OnDrawCell = [grid](QObject*, int col, int row, const QRect&, TGridDrawState) {
        const QString text = grid->GetCellText(col, row);
        if (row == 0 || text.isEmpty()) {
            return;
        }
        // The cell gives only the day, so year and month come from the grid's own date: the cell
        // with text 15 becomes 15 March 2024. Column 0 gets the yellow mark, the other columns
        // cyan.
        const auto parts = grid->CalendarDate().DecodeDate();
        const auto date = qv::TDateTime::EncodeDate(parts.year, parts.month, text.toInt());
        grid->PasteBitmap(date, Marca(col == 0 ? Qt::yellow : Qt::cyan));
    };
    ok &= Guardar(mes, dir + "/rejilla_mes.png");

    qv::TDataSet tipos;
    tipos.FieldDefs().Add("cod_tipc", qv::ftSmallint);
    tipos.FieldDefs().Add("nom_tipc", qv::ftString, 30);
    tipos.Open();
    for (const auto& [code, name] : {std::pair{1, "ANUAL"}, std::pair{2, "ESCOLAR"}}) {
        tipos.Insert();
        tipos.FieldByName("cod_tipc").SetAsInteger(code);
        tipos.FieldByName("nom_tipc").SetAsString(name);
        tipos.Post();
    }
    // The inserts leave the cursor on the last row added; this puts it back on ANUAL before the
    // grid is drawn.
    tipos.First();
    // The data set and its source are declared before the dialog, so they are destroyed after it
    // and outlive the grid that reads them.
    qv::TDataSource fuente;
    fuente.SetDataSet(&tipos);
    qv::TForm dialogo(nullptr, "FrmTipcaDel");
    dialogo.SetCaption("Borrar Tipo de Calendario");
    dialogo.SetClientSize(330, 220);
    auto* rejilla = new qv::TDBGrid(&dialogo, "DBGrdDelTipca");
    rejilla->SetColor(qv::clInfoBk);
    rejilla->SetDataSource(&fuente);
    rejilla->AddColumn("cod_tipc").SetColor(qv::clBtnFace);
    rejilla->AddColumn("nom_tipc").Width = 200;
    rejilla->SetBounds(10, 10, 310, 150);
    auto* borrar = new qv::TBitBtn(&dialogo, "BitBtnDelete");
    borrar->SetCaption("Borrar");
    borrar->SetBounds(60, 175, 90, 30);
    auto* okButton = new qv::TBitBtn(&dialogo, "BitBtnOK");
    okButton->SetKind(qv::TBitBtnKind::bkOK);
    okButton->SetBounds(180, 175, 90, 30);
    ok &= Guardar(dialogo, dir + "/dialogo_borrar.png");
    // One failed picture is enough for exit code 1.
    return ok ? 0 : 1;
}
