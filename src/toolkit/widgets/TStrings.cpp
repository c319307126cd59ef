/*
 * Builds searching, copying and replacing of a text list on the virtual Clear, Add, Count and Get,
 * so a class that supplies those gets the rest, and adds a plain version kept in a QStringList.
 */
#include "toolkit/widgets/TStrings.h"

#include "toolkit/types/QvException.h"

namespace qv {

int TStrings::IndexOf(const QString& text) const {
    for (int i = 0; i < Count(); ++i) {
        if (Get(i) == text) {
            return i;
        }
    }
    return -1;
}

QStringList TStrings::ToStringList() const {
    QStringList texts;
    for (int i = 0; i < Count(); ++i) {
        texts.append(Get(i));
    }
    return texts;
}

void TStrings::Assign(const QStringList& texts) {
    // The texts go in through Add one at a time, so a derived list handles them as ordinary
    // additions.
    Clear();
    for (const QString& text : texts) {
        Add(text);
    }
}

void TStrings::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) {
        throw Exception(QStringLiteral("Índice de lista fuera de límites (%1)").arg(index));
    }
}

int TStringList::Add(const QString& text) {
    m_items.append(text);
    return Count() - 1;
}

QString TStringList::Get(int index) const {
    CheckIndex(index);
    return m_items.at(index);
}

void TStringList::Put(int index, const QString& text) {
    // An index equal to Count() is refused too, so Put replaces and never appends.
    CheckIndex(index);
    m_items[index] = text;
}

} // namespace qv
