#pragma once

#include "toolkit/widgets/TComboBox.h"
#include "toolkit/widgets/TStrings.h"

// A drop-down list whose entries carry a code: Items holds the texts shown, Codigos each
// entry's code at the same index. Filling either list or setting ItemIndex raises nothing;
// OnChange is the person's pick.
class TQvCmbCodigo : public qv::TComboBox {
public:
    TQvCmbCodigo(QWidget* parent, const QString& name);
    qv::TStrings& Codigos() { return m_codigos; }
    const qv::TStrings& Codigos() const { return m_codigos; }
    // The code of the chosen entry, or an empty text when none is chosen.
    QString CodigoSeleccionado() const;

private:
    qv::TStringList m_codigos;
};
