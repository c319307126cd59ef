#include "TDialogs.h"

#include "TForm.h"

#include <QMessageBox>

namespace qv {

namespace {

TDialogHandler& Manejador() {
    static TDialogHandler handler;
    return handler;
}

int MostrarEnEscritorio(const TDialogRequest& request) {
    switch (request.kind) {
    case TDialogRequest::Kind::Message:
        QMessageBox::information(nullptr, QString(), request.text, QMessageBox::Ok);
        return mrOk;
    case TDialogRequest::Kind::Error:
        QMessageBox::critical(nullptr, QString(), request.text, QMessageBox::Ok);
        return mrOk;
    case TDialogRequest::Kind::Confirmation: {
        const auto answer = QMessageBox::question(nullptr, QString(), request.text,
                                                  QMessageBox::Yes | QMessageBox::No);
        return answer == QMessageBox::Yes ? mrYes : mrNo;
    }
    case TDialogRequest::Kind::ModalForm:
        return request.form ? request.form->EjecutarBucleModal() : mrCancel;
    }
    return mrNone;
}

} // namespace

TDialogHandler EstablecerManejadorDeDialogos(TDialogHandler handler) {
    TDialogHandler previous = std::move(Manejador());
    Manejador() = std::move(handler);
    return previous;
}

int MostrarDialogo(const TDialogRequest& request) {
    if (Manejador()) {
        return Manejador()(request);
    }
    return MostrarEnEscritorio(request);
}

void ShowMessage(const QString& text) {
    TDialogRequest request;
    request.kind = TDialogRequest::Kind::Message;
    request.text = text;
    MostrarDialogo(request);
}

int MessageDlg(const QString& text, TMsgDlgType type, int buttons, int /*helpContext*/) {
    TDialogRequest request;
    request.kind = type == TMsgDlgType::mtConfirmation ? TDialogRequest::Kind::Confirmation
                                                       : TDialogRequest::Kind::Message;
    request.text = text;
    request.type = type;
    request.buttons = buttons;
    return MostrarDialogo(request);
}

void MostrarError(const QString& text) {
    TDialogRequest request;
    request.kind = TDialogRequest::Kind::Error;
    request.text = text;
    request.type = TMsgDlgType::mtError;
    MostrarDialogo(request);
}

} // namespace qv
