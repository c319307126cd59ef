#pragma once

#include <QString>
#include <optional>

// Qt's own texts (the buttons of its standard dialogs, the context menus of its edits) in
// Spanish, from the translations Qt ships (qtbase_es), installed on the running application.
// Returns what went wrong when they cannot be loaded; the host then goes on with Qt's English.
std::optional<QString> InstallQtTranslations();
