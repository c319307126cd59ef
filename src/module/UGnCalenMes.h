#pragma once

// The month day table: built from the weekday defaults, overlaid with the stored days, changed
// in memory and written back, each flagged day as an edit of its stored row or an insert. No
// widget here: the form that shows the table hands in how to repaint it.

#include "module/DGnCalen.h"

#include "toolkit/types/TDateTime.h"
#include "toolkit/types/Variant.h"
#include <QChar>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

// One day of the shown month: its date (0 for an entry not in use), kind ("H", "D", "F"),
// working flag ("S", "N") and whether the next save must write it. Predeterminado tells a
// weekday default that nobody chose from a day the user changed: a default goes only where the
// day is still missing, so it never overwrites what another user stored meanwhile.
struct TRcIndicadores {
    qv::TDateTime Fecha;
    QString TipoDia;
    QString Laborable;
    bool Modificado = false;
    bool Predeterminado = false;
};

// The calendar type the month in the table belongs to.
struct TRcCabeza {
    std::int16_t Empresa = 0;
    std::int16_t TipoCalendario = 0;
    QString IniTipc;
};

// The 31 entries of the month, indexed by the day of the month. There is no entry 0: a day
// outside 1..31 is refused with a clear message instead of reaching past the table.
class TArregloDeDias {
public:
    static constexpr int kDias = 31;
    TRcIndicadores& operator[](int pSmDia);
    const TRcIndicadores& operator[](int pSmDia) const;

private:
    std::array<TRcIndicadores, kDias> m_dias{};
};

// Module-wide state of the editor: one month of one calendar type at a time. All zero at load.
extern TArregloDeDias gArregloDeDias;
extern TRcCabeza gRcCabeza;
extern std::int16_t gSmDiasMes;
extern qv::TDateTime gTDPrimerDia;
extern qv::TDateTime gTDUltimoDia;
extern std::uint16_t gWdDiaSeleccionado;

// The month table over the data module's QryGnCalenMes (the stored days read) and QryGnCalen
// (the rows a save edits or inserts), both already bound to a connection. Repintar runs after
// the table changed behind the back of the grid that shows it.
class TMesGnCalen {
public:
    TMesGnCalen(TDtmGnCalen& pDtm, std::function<void()> pRepintar);

    // The month gTDPrimerDia..gTDUltimoDia of the data module's current calendar type: the
    // weekday defaults, then the stored days over them. A failed read leaves the table empty.
    void LlenarArregloDeDias();
    void LimpiarArregloDeDias();
    // Writes every flagged day of gRcCabeza's type; nothing for an audit user or no type.
    void GrabarArregloDeDias();
    // One field of a day: u'F' its date, u'L' its working flag, u'T' its kind.
    void ModificarArregloDeDias(std::int16_t pSmDia, QChar pChRegistro,
                                const qv::Variant& pVaValor);
    // A day of the month as another session left it: stored with a kind and working flag, or,
    // without them, removed. The day is no longer this user's to save: a stored one is shown
    // as it is, a removed one goes back to its weekday default, which a save writes only where
    // the day is still missing.
    void TomarDiaDeOtro(std::int16_t pSmDia, const QString* pStTipoDia,
                        const QString* pStLaborable);

private:
    void LeerDiasGuardados();
    bool GrabarDia(TRcIndicadores& pRcDia);
    void AsignarDiaAlRegistro(const TRcIndicadores& pRcDia);

    TDtmGnCalen& m_dtm;
    std::function<void()> m_repintar;
};
