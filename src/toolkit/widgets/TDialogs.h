#pragma once

#include <QString>
#include <functional>

class QFileDialog;

namespace qv {

class TForm;

enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : int {
    mbYes = 1 << 0,
    mbNo = 1 << 1,
    mbOK = 1 << 2,
    mbCancel = 1 << 3,
};

// Everything that would wait for a person goes through this one request: plain messages,
// confirmations, error displays and modal forms. A host shows them; a test answers them.
struct TDialogRequest {
    enum class Kind { Message, Confirmation, Error, ModalForm, OpenFile, SaveFile };
    Kind kind = Kind::Message;
    QString text;
    TMsgDlgType type = TMsgDlgType::mtInformation;
    int buttons = mbOK;
    // For a modal form: the form, already shown; the answer is used only when the handler
    // left its ModalResult at mrNone.
    TForm* form = nullptr;
    // For a file: the title is text; the file types ("Calendarios (*.csv *.ics)") and the name
    // chosen, which the handler writes on mrOk.
    QString filter;
    QString* fileName = nullptr;
};

// Returns the modal result the person chose (mrOk, mrYes, mrNo, ...).
using TDialogHandler = std::function<int(const TDialogRequest&)>;

// Replaces the handler and returns the previous one; an empty handler restores the desktop's
// own boxes and modal loop.
TDialogHandler SetDialogHandler(TDialogHandler handler);
int ShowDialog(const TDialogRequest& request);

// The platform's plain message box with an OK button.
void ShowMessage(const QString& text);
// The confirmation box: the caller acts only on mrYes.
int MessageDlg(const QString& text, TMsgDlgType type, int buttons, int helpContext = 0);
// The default display of an error that ended a user's action.
void ShowError(const QString& text);

// The file dialogs: true with the name chosen, false when the person cancelled.
bool AskFileToOpen(const QString& title, const QString& filter, QString& fileName);
bool AskFileToSave(const QString& title, const QString& filter, QString& fileName);

// Where a file dialog starts for a proposed name: the name as it is when it names a folder,
// else that name in the user's documents folder (the home folder when there is none).
QString StartPathFor(const QString& proposed);
// Makes a file dialog the suite's own (not the platform's) and Spanish where Qt's translations
// leave English words, as the type "Folder" of a folder.
void PrepareFileDialog(QFileDialog& dialog);

// Installs a handler for a scope and puts the previous one back.
class TScopedDialogHandler {
public:
    explicit TScopedDialogHandler(TDialogHandler handler)
        : m_previous(SetDialogHandler(std::move(handler))) {}
    ~TScopedDialogHandler() { SetDialogHandler(std::move(m_previous)); }
    TScopedDialogHandler(const TScopedDialogHandler&) = delete;
    TScopedDialogHandler& operator=(const TScopedDialogHandler&) = delete;

private:
    TDialogHandler m_previous;
};

} // namespace qv
