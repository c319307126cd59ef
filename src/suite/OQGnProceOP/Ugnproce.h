#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Session values of the suite, one copy per process: the host and every module see the same
// variables, since they live in this shared library and are linked, never copied.

extern QString gStProtocolo; // "local", "http" or "https"
extern QString gStAliasCnx;  // database alias served by the application server
extern QString gStParSrv;    // local: the database (file or postgresql:// URI); else host:port
extern QString gStParUsu;    // user code given at login
extern QString gStParPas;    // password; never logged nor shown
extern QString gStParEmp;    // company the host asks for, as text
extern QString gStParHpv;    // host parameter string, cut down by the parameter split

extern QString gStServerGUID;
extern QString gStServerName;
extern QString gStServerGUIDNet;
extern QString gStServerNameNet;
extern QString gStPublicKeyToken;
extern QString gStVersionCliente;
extern QString gStFechaCliente;

// Absent until a parameter split runs; the split replaces it with a new list.
extern std::optional<QStringList> gSlParams;

extern bool gBoUsuaAudi;    // true: audit user, read-only
extern QString gStCodiUsua; // user code that stamps every stored row
extern QString gStNombProg; // program name, written by the module with its program code

// Puts every session value back to its state at process start (used by tests and by a host
// that logs out).
void LimpiarValoresDeSesion();
