/*
 * Builds the controls shared by the process forms and, when the form is created, logs in and
 * settles which company is being worked on. FormCreate passes the session values to DCOMCnction,
 * opens it, copies the login's answer back to the session variables and fills the company list
 * before it raises the first company change. The combo box and m_codigosEmpresa run in parallel,
 * so a position in one is the same company in the other. From then on each change of company goes
 * through cmbEmpresaChange, which publishes the code in the application Tag.
 */
#include "suite/OQGnProceOP/FrmFormaProcesos.h"

#include "suite/OQGnProceOP/Ugnproce.h"
#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "suite/OQuorvaOPR/Qdbqbe.h"
#include "toolkit/widgets/TApplication.h"

TQNotas::TQNotas(QObject* owner, const QString& name) : QObject(owner) {
    setObjectName(name);
    qv::RegisterComponent(this);
}

// Only builds and wires the components. Nothing contacts the server until OnCreate runs
// FormCreate.
TFrmFormaProcesos::TFrmFormaProcesos(QWidget* parent, const QString& name)
    : qv::TForm(parent, name) {
    // The form is the QObject parent, so Qt deletes the connection with it and no delete is needed
    // here.
    DCOMCnction = new SDCOMConnection(this);
    DCOMCnction->setObjectName(QStringLiteral("DCOMCnction"));
    qv::RegisterComponent(DCOMCnction);
    QVDBQbe1 = new TQVDBQbe(this, QStringLiteral("QVDBQbe1"));

    // The company selector lives in the status strip at the bottom, clear of the module's own
    // panels, which are laid out from the top.
    PnlEstado = new qv::TPanel(this, QStringLiteral("PnlEstado"));
    PnlEstado->resize(800, 28);
    PnlEstado->SetBevelOuter(qv::TBevel::bvLowered);
    PnlEstado->SetAlign(qv::TAlign::alBottom);
    LblEmpresa = new qv::TLabel(PnlEstado, QStringLiteral("LblEmpresa"));
    LblEmpresa->SetCaption(QStringLiteral("Empresa:"));
    LblEmpresa->SetBounds(8, 5, 56, 18);
    cmbEmpresa = new qv::TComboBox(PnlEstado, QStringLiteral("cmbEmpresa"));
    cmbEmpresa->SetBounds(66, 3, 240, 22);
    // The lambda calls a virtual method, so a derived form that overrides cmbEmpresaChange gets
    // the event without assigning OnChange again.
    cmbEmpresa->OnChange = [this](QObject* sender) { cmbEmpresaChange(sender); };
    LblEstado = new qv::TLabel(PnlEstado, QStringLiteral("LblEstado"));
    LblEstado->SetBounds(320, 5, 460, 18);

    PnlOkCancel = new qv::TPanel(this, QStringLiteral("PnlOkCancel"));
    PnlOkCancel->SetBounds(288, 322, 202, 46);
    BitBtnAcepta = new qv::TBitBtn(PnlOkCancel, QStringLiteral("BitBtnAcepta"));
    BitBtnAcepta->SetCaption(QStringLiteral("&Guardar"));
    BitBtnAcepta->SetHint(QStringLiteral("Guardar último cambio"));
    BitBtnAcepta->SetBounds(50, 7, 108, 35);
    BitBtnCancela = new qv::TBitBtn(PnlOkCancel, QStringLiteral("BitBtnCancela"));
    BitBtnCancela->SetKind(qv::TBitBtnKind::bkCancel);
    BitBtnCancela->SetCaption(QStringLiteral("&Cancelar"));
    BitBtnCancela->SetBounds(417, 7, 108, 35);

    NotasQuorva = new TQNotas(this, QStringLiteral("NotasQuorva"));

    // These also dispatch to virtual methods. They are stored here and not called, because a
    // virtual call made inside this constructor would stop at the base version.
    OnCreate = [this](QObject* sender) { FormCreate(sender); };
    OnKeyPress = [this](QObject* sender, QChar& key) { FormKeyPress(sender, key); };
    OnResize = [this](QObject* sender) { FormResize(sender); };
    SetClientSize(800, 493);
}

TFrmFormaProcesos::~TFrmFormaProcesos() = default;

void TFrmFormaProcesos::FormCreate(QObject* Sender) {
    // An empty session value leaves the component's own ServerGUID in place; the name below
    // follows the same rule.
    if (!gStServerGUID.isEmpty()) {
        DCOMCnction->ServerGUID = gStServerGUID;
    }
    if (!gStServerName.isEmpty()) {
        DCOMCnction->ServerName = gStServerName;
    }
    // Open throws when the login fails, so the lines below can count on a login answer.
    DCOMCnction->Open();
    const SLoginInfo& login = DCOMCnction->LoginInfo();
    // The user code in the login's answer is the one kept from here on, not the one typed in
    // gStParUsu.
    gStCodiUsua = login.user;
    gBoUsuaAudi = login.audit;
    LlenarEmpresas();
    // Called directly, so the Tag and the status text are set during creation without depending on
    // SetItemIndex to raise a change. The user and audit flag must already be stored, as the
    // status text shows them.
    cmbEmpresaChange(Sender);
    QVDBQbe1->Abrir();
}

void TFrmFormaProcesos::LlenarEmpresas() {
    const SLoginInfo& login = DCOMCnction->LoginInfo();
    if (login.companies.empty()) {
        throw qv::Exception(QStringLiteral("El usuario %1 no tiene ninguna empresa asignada; "
                                           "pida al administrador que le asigne una.")
                                .arg(login.user));
    }
    // Both lists are emptied and refilled together; adding to just one would make
    // EmpresaSeleccionada return another company's code.
    cmbEmpresa->Items().Clear();
    m_codigosEmpresa.Clear();
    for (const SCompanyInfo& company : login.companies) {
        cmbEmpresa->Items().Add(
            QStringLiteral("%1 - %2").arg(company.codEmpr).arg(company.nomEmpr));
        m_codigosEmpresa.Add(QString::number(company.codEmpr));
    }
    // Must follow the loop, since the search runs over the codes just added. It throws when the
    // requested company is not among them.
    cmbEmpresa->SetItemIndex(IndiceDeLaEmpresaPedida());
}

// No company asked for starts on the user's first; one asked for that the user cannot open is
// an error, since showing another company's calendars without a word would mislead.
int TFrmFormaProcesos::IndiceDeLaEmpresaPedida() const {
    const QString pedida = gStParEmp.trimmed();
    if (pedida.isEmpty()) {
        return 0;
    }
    bool numeric = false;
    const int wanted = pedida.toInt(&numeric);
    if (!numeric || wanted < 1 || wanted > 32767) {
        throw qv::Exception(QStringLiteral("La empresa «%1» no es válida: indique un código de "
                                           "empresa entre 1 y 32767.")
                                .arg(pedida));
    }
    // Searching with the number turned back into text drops leading zeros, so a request for "007"
    // finds the code "7".
    const int index = m_codigosEmpresa.IndexOf(QString::number(wanted));
    if (index < 0) {
        // The codes the user does have are gathered only to be listed in the error message.
        QStringList codigos;
        for (int i = 0; i < m_codigosEmpresa.Count(); ++i) {
            codigos << m_codigosEmpresa.Get(i);
        }
        throw qv::Exception(QStringLiteral("El usuario %1 no tiene acceso a la empresa %2; "
                                           "puede usar: %3.")
                                .arg(DCOMCnction->LoginInfo().user)
                                .arg(wanted)
                                .arg(codigos.join(QStringLiteral(", "))));
    }
    return index;
}

int TFrmFormaProcesos::EmpresaSeleccionada() const {
    const int index = cmbEmpresa->ItemIndex();
    // Covers both no selection and a position beyond the codes. With codes 3 and 7 in the list,
    // position 1 gives 7 and position 2 gives 0.
    if (index < 0 || index >= m_codigosEmpresa.Count()) {
        return 0;
    }
    return m_codigosEmpresa.Get(index).toInt();
}

void TFrmFormaProcesos::cmbEmpresaChange(QObject*) {
    // The Tag belongs to the application, not to this form, so the last form to change company
    // decides its value.
    qv::Application().Tag = EmpresaSeleccionada();
    MostrarEstado();
}

void TFrmFormaProcesos::MostrarEstado() {
    QString text = QStringLiteral("Usuario: %1").arg(gStCodiUsua);
    if (gBoUsuaAudi) {
        text += QStringLiteral(" (solo consulta)");
    }
    LblEstado->SetCaption(text);
}

// This handler and the two after it are empty so that derived versions have a base to call first.
void TFrmFormaProcesos::FormKeyPress(QObject*, QChar&) {}

void TFrmFormaProcesos::FormResize(QObject*) {}

void TFrmFormaProcesos::ObjectMouseEnter(QObject*) {}

void TFrmFormaProcesos::CambiarAltura(int height) {
    resize(width(), height);
}

void TFrmFormaProcesos::CambiarTamano(int width, int height) {
    resize(width, height);
}
