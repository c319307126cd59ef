#pragma once

#include <QString>
#include <string>

// The words a user reads for the columns, parameters and tables a message is about. Technical
// names ("nom_tipc", "GN_TIPCA", "to") stay in the wire's "field" member for programs; the
// message a person reads says what the value is.
namespace qgn::server::words {

// "el nombre del tipo de calendario"; an unknown name is quoted as it stands.
std::string Of(const QString& name);
// The same, with its first letter in capitals, to open a sentence.
std::string Opening(const QString& name);
// "los tipos de calendario" for gn_tipca.
std::string Table(const QString& name);

} // namespace qgn::server::words
