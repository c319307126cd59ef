#pragma once

#include "toolkit/widgets/TForm.h"
#include "toolkit/widgets/TStdCtrls.h"
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

// A rule of the files' vocabulary in words, as the rules list shows it: "15 de mayo; se traslada
// al lunes; laborable".
QString DescribirReglaLocal(const nlohmann::json& pJsRegla);

// The small dialog of one local rule of the company: a day of the year with its name (a town's
// patron saint, a company's own day off), moved to the next Monday or not, a working day or not.
// Rules of other shapes, written through the server, are listed and deleted but not edited here.
class TFrmReglaLocal : public qv::TForm {
public:
    explicit TFrmReglaLocal(QWidget* parent = nullptr);

    // Fills the fields from a rule; false when the rule is not a day of the year this dialog
    // can show.
    bool Mostrar(const nlohmann::json& pJsRegla);
    // The rule the fields describe, or the Spanish message of what is wrong and, when pCampo is
    // given, the field that holds it.
    std::optional<nlohmann::json> Regla(QString& pStError, QWidget** pCampo = nullptr) const;

    void BitBtnAceptarClick(QObject* Sender);

    // Stores the rule "Aceptar" gives; raises the refusal, which keeps the dialog open with what
    // was typed.
    std::function<void(const nlohmann::json&)> Guardar;

    qv::TEdit* EdtId = nullptr;
    qv::TEdit* EdtNombre = nullptr;
    qv::TEdit* EdtFecha = nullptr;
    qv::TCheckBox* ChkTrasladoLunes = nullptr;
    qv::TCheckBox* ChkLaborable = nullptr;
    qv::TBitBtn* BitBtnAceptar = nullptr;
    qv::TBitBtn* BitBtnCancelar = nullptr;
};
