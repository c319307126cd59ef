#pragma once

#include <QString>
#include <optional>
#include <string_view>

// Where a change of a day or a calendar type came from, kept with its history row so that a
// day's classification can be traced to the hand, the rule, the file or the command that set it.
namespace qgn::server::history {

enum class OriginKind {
    Editor,   // a post from the month grid or a type dialog
    Defaults, // a weekday default the editor stored for a day nobody changed
    Rules,    // a holiday rule of an apply; ref: the generation
    Year,     // a weekday default of "Generar año"; ref: the generation
    Import,   // a day file; ref: the file's name
    Sql,      // EjecutarSQL
    Admin,    // the demonstration seed and the operator's commands
    Restore,  // a put-back; ref: the id of the history row it undoes
};

struct Origin {
    OriginKind kind = OriginKind::Editor;
    // What names the rule's generation, the file or the undone change; empty when the kind
    // needs nothing more.
    QString ref;

    bool operator==(const Origin&) const = default;
};

// The name the history column and the protocol use ("editor", "predeterminado", "reglas",
// "año", "importación", "sql", "administración", "restauración").
const QString& OriginName(OriginKind kind);

// The kind of a name as OriginName gives it, or nothing for any other text.
std::optional<OriginKind> OriginFromName(std::string_view name);

// The longest ref a history row keeps; a longer one (a file's name) is cut there.
inline constexpr int kOriginRefSize = 255;

} // namespace qgn::server::history
