/*
 * Defines the session globals, one instance for the process, and resets them together. A global
 * added here must also join the reset, or its value would carry over into the next session.
 */
#include "suite/OQGnProceOP/Ugnproce.h"

QString gStProtocolo;
QString gStAliasCnx;
QString gStParSrv;
QString gStParUsu;
QString gStParPas;
QString gStParEmp;
QString gStParHpv;

QString gStServerGUID;
QString gStServerName;
QString gStServerGUIDNet;
QString gStServerNameNet;
QString gStPublicKeyToken;
QString gStVersionCliente;
QString gStFechaCliente;

std::optional<QStringList> gSlParams;

bool gBoUsuaAudi = false;
QString gStCodiUsua;
QString gStNombProg;

void LimpiarValoresDeSesion() {
    for (QString* s :
         {&gStProtocolo, &gStAliasCnx, &gStParSrv, &gStParUsu, &gStParPas, &gStParEmp, &gStParHpv,
          &gStServerGUID, &gStServerName, &gStServerGUIDNet, &gStServerNameNet, &gStPublicKeyToken,
          &gStVersionCliente, &gStFechaCliente, &gStCodiUsua, &gStNombProg}) {
        s->clear();
    }
    // Absent again, which is not the same as an empty list.
    gSlParams.reset();
    gBoUsuaAudi = false;
}
