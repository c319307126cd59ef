#pragma once

#include "TDialogs.h"

#include <QApplication>
#include <QString>
#include <gtest/gtest.h>
#include <vector>

// One QApplication for the whole test program, made before the first test and freed after
// the last one (before static teardown, where freeing it would crash); the tests run under
// Qt's offscreen platform.
class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "qv-test";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication* m_app = nullptr;
};

inline const bool kQtTestEnvironment =
    (::testing::AddGlobalTestEnvironment(new QtTestEnvironment), true);

inline QApplication& QtTestApp() {
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

// Answers every message, confirmation and error in place of a person and keeps their texts.
struct TRespuestasDeDialogo {
    std::vector<qv::TDialogRequest> vistos;
    int respuestaConfirmacion = qv::mrYes;
    std::function<void(qv::TForm&)> alMostrarForma;
    // The file a file dialog answers with; empty: the person cancels it.
    QString archivo;
    qv::TManejadorDeDialogosTemporal manejador{[this](const qv::TDialogRequest& r) {
        vistos.push_back(r);
        if (r.kind == qv::TDialogRequest::Kind::OpenFile ||
            r.kind == qv::TDialogRequest::Kind::SaveFile) {
            if (archivo.isEmpty()) {
                return static_cast<int>(qv::mrCancel);
            }
            *r.fileName = archivo;
            return static_cast<int>(qv::mrOk);
        }
        if (r.kind == qv::TDialogRequest::Kind::Confirmation) {
            return respuestaConfirmacion;
        }
        if (r.kind == qv::TDialogRequest::Kind::ModalForm && alMostrarForma) {
            alMostrarForma(*r.form);
            return static_cast<int>(qv::mrNone);
        }
        return static_cast<int>(qv::mrOk);
    }};
    std::vector<QString> Textos(qv::TDialogRequest::Kind kind) const {
        std::vector<QString> texts;
        for (const auto& r : vistos) {
            if (r.kind == kind) {
                texts.push_back(r.text);
            }
        }
        return texts;
    }
};
