#pragma once

#include "toolkit/widgets/TForm.h"
#include "toolkit/widgets/TStdCtrls.h"
#include <nlohmann/json.hpp>
#include <optional>

// The small dialog of one local rule of the company: a day of the year with its name (a town's
// patron saint, a company's own day off), moved to the next Monday or not, a working day or not.
// Rules of other shapes, written through the server, are listed and deleted but not edited here.
class TFrmReglaLocal : public qv::TForm {
public:
    explicit TFrmReglaLocal(QWidget* parent = nullptr);

    // Fills the fields from a rule; false when the rule is not a day of the year this dialog
    // can show.
    bool Mostrar(const nlohmann::json& pJsRegla);
    // The rule the fields describe, or the Spanish message of what is missing.
    std::optional<nlohmann::json> Regla(QString& pStError) const;

    void BitBtnAceptarClick(QObject* Sender);

    qv::TEdit* EdtId = nullptr;
    qv::TEdit* EdtNombre = nullptr;
    qv::TEdit* EdtFecha = nullptr;
    qv::TCheckBox* ChkTrasladoLunes = nullptr;
    qv::TCheckBox* ChkLaborable = nullptr;
    qv::TBitBtn* BitBtnAceptar = nullptr;
    qv::TBitBtn* BitBtnCancelar = nullptr;
};
