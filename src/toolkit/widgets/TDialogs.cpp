/*
 * Sends messages, confirmations, errors, file choices and modal forms through one replaceable
 * handler, and falls back to Qt's own dialogs when none is installed. The helpers fill a
 * TDialogRequest and pass it to ShowDialog, which calls the handler or ShowOnDesktop; the latter
 * splits by kind into the form's modal loop, a file dialog or a message box. Answers come back as
 * modal results, and a chosen file name also through the request's pointer. The handler is the
 * only state kept between calls.
 */
#include "toolkit/widgets/TDialogs.h"

#include "toolkit/widgets/TForm.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

namespace qv {

namespace {

// Built on first use, so a handler can be installed while other static objects are still being set
// up.
TDialogHandler& Handler() {
    static TDialogHandler handler;
    return handler;
}

// The kind outranks the type: an Error request gets the critical icon even when its type is still
// the default mtInformation.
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

// The buttons carry the texts of a Spanish desktop whatever translations Qt has loaded, since
// the suite's boxes are part of its Spanish screens.
int ShowBox(const TDialogRequest& request) {
    QMessageBox box(IconOf(request), QString(), request.text);
    // A mask of 0 becomes mbOK, so results has an entry for front() and back() below.
    const int requests = request.buttons != 0 ? request.buttons : mbOK;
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
    // Filled in table order, not in the caller's, which decides the default and escape buttons:
    // mbYes | mbNo (3) gives Yes as default and No as escape.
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
    for (const auto& [button, result] : results) {
        if (box.clickedButton() == button) {
            return result;
        }
    }
    return results.back().second;
}

// The request's fileName must not be null: it supplies the starting name and takes the chosen one.
// Qt returns an empty string on cancel, and then the name stays as it was.
int AskOnDesktop(const TDialogRequest& request) {
    const QString chosen =
        request.kind == TDialogRequest::Kind::OpenFile
            ? QFileDialog::getOpenFileName(nullptr, request.text, *request.fileName, request.filter)
            : QFileDialog::getSaveFileName(nullptr, request.text, *request.fileName,
                                           request.filter);
    if (chosen.isEmpty()) {
        return mrCancel;
    }
    *request.fileName = chosen;
    return mrOk;
}

int ShowOnDesktop(const TDialogRequest& request) {
    if (request.kind == TDialogRequest::Kind::ModalForm) {
        // RunModalLoop returns at once if the form already has a result, for example one set by
        // its OnShow.
        return request.form ? request.form->RunModalLoop() : mrCancel;
    }
    if (request.kind == TDialogRequest::Kind::OpenFile ||
        request.kind == TDialogRequest::Kind::SaveFile) {
        return AskOnDesktop(request);
    }
    return ShowBox(request);
}

} // namespace

// Handing back the old handler lets replacements nest, provided they are undone in reverse order.
TDialogHandler SetDialogHandler(TDialogHandler handler) {
    TDialogHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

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
    // Only mtConfirmation changes the kind. A warning or error from here stays a Message, and its
    // type still picks the icon.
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
    // The handler writes into this copy, so the caller's name changes only on mrOk with a
    // non-empty choice.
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
