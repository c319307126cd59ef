/*
 * Turns every question or notice for a person into a TDialogRequest and passes it through
 * ShowDialog. The handler installed with SetDialogHandler answers it; with none installed,
 * ShowOnDesktop picks a form's modal loop, a Qt file dialog or a message box by the request's
 * kind. The answer comes back as a modal result number, and a chosen file name through the pointer
 * in the request. The installed handler is the one piece of state that all callers share.
 */
#include "toolkit/widgets/TDialogs.h"

#include "toolkit/widgets/TApplication.h"
#include "toolkit/widgets/TForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <utility>
#include <vector>

namespace qv {

namespace {

// Built on the first call, so a handler can be installed even while other static objects are being
// constructed.
TDialogHandler& Handler() {
    static TDialogHandler handler;
    return handler;
}

// Kind Error wins over the type, so such a request gets the critical icon even with the default
// mtInformation.
QMessageBox::Icon IconOf(const TDialogRequest& request) {
    if (request.kind == TDialogRequest::Kind::Error) {
        return QMessageBox::Critical;
    }
    switch (request.type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

// Qt's Spanish translations leave the type of a folder, and the "%1 File" of a file, in
// English; the suite's dialogs say them in Spanish.
class SpanishIconProvider : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        // A root is also a directory, so it has to be tested before isDir.
        if (info.isRoot()) {
            return QStringLiteral("Unidad");
        }
        if (info.isDir()) {
            return QStringLiteral("Carpeta");
        }
        // Only the part after the last dot counts: "datos.tar.gz" gives "Archivo GZ".
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("Archivo")
                                : QStringLiteral("Archivo %1").arg(suffix.toUpper());
    }
};

// Without a title of its own a box would carry the process's name (the host's executable).
QString BoxTitle() {
    const QString& title = Application().Title;
    return title.isEmpty() ? QGuiApplication::applicationDisplayName() : title;
}

// The buttons carry the texts of a Spanish desktop whatever translations Qt has loaded, since
// the suite's boxes are part of its Spanish screens.
int ShowBox(const TDialogRequest& request) {
    QMessageBox box(IconOf(request), BoxTitle(), request.text);
    // A mask of 0 becomes OK, because front() and back() below need at least one button.
    const int requests = request.buttons != 0 ? request.buttons : mbOK;
    // The row order matters: the first requested row becomes the default button and the last one
    // the escape button. Yes, No and Cancel (1 + 2 + 8 = 11) give Yes on Enter and Cancel on
    // Escape.
    const struct {
        TMsgDlgBtn button;
        const char* text;
        QMessageBox::ButtonRole role;
        int result;
    } buttons[] = {
        {mbYes, "Sí", QMessageBox::YesRole, mrYes},
        {mbNo, "No", QMessageBox::NoRole, mrNo},
        {mbOK, "Aceptar", QMessageBox::AcceptRole, mrOk},
        {mbCancel, "Cancelar", QMessageBox::RejectRole, mrCancel},
    };
    std::vector<std::pair<QAbstractButton*, int>> results;
    for (const auto& b : buttons) {
        if ((requests & b.button) == 0) {
            continue;
        }
        QAbstractButton* button = box.addButton(QString::fromUtf8(b.text), b.role);
        results.emplace_back(button, b.result);
    }
    box.setDefaultButton(static_cast<QPushButton*>(results.front().first));
    // Closing the box without a button answers as its last button: No, Cancel or OK.
    box.setEscapeButton(results.back().first);
    box.exec();
    // The buttons are custom ones, so the value of exec() is no modal result; the clicked button
    // is looked up instead.
    for (const auto& [button, result] : results) {
        if (box.clickedButton() == button) {
            return result;
        }
    }
    return results.back().second;
}

// Needs a non-null fileName: it is read for the starting place and written only when a file was
// accepted.
int AskOnDesktop(const TDialogRequest& request) {
    QFileDialog dialog(QApplication::activeWindow(), request.text, StartPathFor(*request.fileName),
                       request.filter);
    PrepareFileDialog(dialog);
    if (request.kind == TDialogRequest::Kind::OpenFile) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return mrCancel;
    }
    *request.fileName = dialog.selectedFiles().front();
    return mrOk;
}

int ShowOnDesktop(const TDialogRequest& request) {
    // ShowModal has already shown the form, so only its event loop is run here; a request without
    // a form counts as cancelled.
    if (request.kind == TDialogRequest::Kind::ModalForm) {
        return request.form ? request.form->RunModalLoop() : mrCancel;
    }
    if (request.kind == TDialogRequest::Kind::OpenFile ||
        request.kind == TDialogRequest::Kind::SaveFile) {
        return AskOnDesktop(request);
    }
    return ShowBox(request);
}

} // namespace

QString StartPathFor(const QString& proposed) {
    if (!proposed.isEmpty() && QFileInfo(proposed).isAbsolute()) {
        return proposed;
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The platform may name a documents folder that does not exist on disk, hence the isDir test.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QDir::homePath();
    }
    return proposed.isEmpty() ? folder : QDir(folder).filePath(proposed);
}

void PrepareFileDialog(QFileDialog& dialog) {
    // The dialog does not take ownership of its icon provider, so a static one outlives each
    // dialog that uses it.
    static SpanishIconProvider provider;
    // The platform's own dialog would bring its own words and could not be made Spanish here.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setIconProvider(&provider);
}

// The previous handler is moved out before the new one is stored, which lets TScopedDialogHandler
// put it back later.
TDialogHandler SetDialogHandler(TDialogHandler handler) {
    TDialogHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

// An exception from the handler passes to the caller; TForm::ShowModal relies on that to hide its
// form and rethrow.
int ShowDialog(const TDialogRequest& request) {
    if (Handler()) {
        return Handler()(request);
    }
    return ShowOnDesktop(request);
}

void ShowMessage(const QString& text) {
    TDialogRequest request;
    request.kind = TDialogRequest::Kind::Message;
    request.text = text;
    ShowDialog(request);
}

int MessageDlg(const QString& text, TMsgDlgType type, int buttons, int /*helpContext*/) {
    TDialogRequest request;
    // Only mtConfirmation changes the kind; a warning or error type stays a Message and differs on
    // the desktop by its icon.
    request.kind = type == TMsgDlgType::mtConfirmation ? TDialogRequest::Kind::Confirmation
                                                       : TDialogRequest::Kind::Message;
    request.text = text;
    request.type = type;
    request.buttons = buttons;
    return ShowDialog(request);
}

void ShowError(const QString& text) {
    TDialogRequest request;
    request.kind = TDialogRequest::Kind::Error;
    request.text = text;
    request.type = TMsgDlgType::mtError;
    ShowDialog(request);
}

bool AskFile(TDialogRequest::Kind kind, const QString& title, const QString& filter,
             QString& fileName) {
    TDialogRequest request;
    request.kind = kind;
    request.text = title;
    request.filter = filter;
    // The handler writes to a copy, so the caller's name stays as it was on a cancel, or when mrOk
    // comes with an empty name.
    QString chosen = fileName;
    request.fileName = &chosen;
    if (ShowDialog(request) != mrOk || chosen.isEmpty()) {
        return false;
    }
    fileName = chosen;
    return true;
}

bool AskFileToOpen(const QString& title, const QString& filter, QString& fileName) {
    return AskFile(TDialogRequest::Kind::OpenFile, title, filter, fileName);
}

bool AskFileToSave(const QString& title, const QString& filter, QString& fileName) {
    return AskFile(TDialogRequest::Kind::SaveFile, title, filter, fileName);
}

} // namespace qv
