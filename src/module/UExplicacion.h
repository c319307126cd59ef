#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <map>
#include <nlohmann/json.hpp>

class SDCOMConnection;
class TDrawCalendar;
class QHelpEvent;

// Where a day got its classification, as the server explains it: the one line the month grid
// shows as a day's tooltip, and the whole explanation the history window shows beside its list.

// The type and the day to explain.
struct TDiaAExplicar {
    int Empresa = 0;
    QString IniTipc;
    int TipoCalendario = 0;
    QDate Dia;
};

// The server's explanation of the day: one small request.
nlohmann::json PedirExplicacion(SDCOMConnection& pConexion, const TDiaAExplicar& pDia);

// "Festivo — Año Nuevo (reglas CO), aplicado por ANA el 02/01/2027".
QString LineaDeExplicacion(const nlohmann::json& pExplicacion);

// The whole explanation, a line for each thing it says: the summary, what is stored or the
// weekday rule, the notes, the last change and the earlier ones.
QString TextoDeExplicacion(const nlohmann::json& pExplicacion);

// The month grid's tooltips. When the grid asks for one over a day of the shown month, the day's
// line is asked of the server once and kept while the month and its type are shown; a save or a
// change of month drops what was kept (Olvidar), since either may change what a day holds. A
// day changed in the grid and not yet saved says so instead, with nothing asked. Clicks, the
// menu and the drawing of the grid are left to it: only its tooltip events are taken.
class TExplicacionesDelMes : public QObject {
public:
    TExplicacionesDelMes(TDrawCalendar& pGrid, SDCOMConnection* pConexion);

    void Olvidar();
    // The line of a day of the shown month, from what was kept or asked now; a failure to ask
    // is said in the line and not kept, so the next tooltip asks again.
    QString LineaDelDia(int pInDia);
    // How many days were asked of the server since the grid was made.
    int Pedidas() const { return m_pedidas; }

protected:
    bool eventFilter(QObject* pObjeto, QEvent* pEvento) override;

private:
    bool MostrarAyuda(QHelpEvent& pEvento);

    TDrawCalendar& m_grid;
    SDCOMConnection* m_conexion;
    // What was kept, for the type and month it was kept for.
    TDiaAExplicar m_mes;
    std::map<int, QString> m_lineas;
    int m_pedidas = 0;
};
