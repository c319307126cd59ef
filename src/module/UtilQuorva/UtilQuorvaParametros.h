#pragma once

#include <QString>

// The host parameter string: split into the session's parameter list gSlParams, one item per
// blank-separated word or double-quoted text, in the order found. The string is rewritten to
// the last item that begins with "AND" in any case (for the process-form package), or emptied
// when there is none. Texts of any length are split completely; none makes the split loop.
void SepararParametrosHpv(QString& S);

// Removes leading and trailing blanks and control characters (every character up to U+0020),
// and nothing else: non-breaking spaces and other Unicode spaces stay.
QString RecortarTexto(const QString& pStTexto);
