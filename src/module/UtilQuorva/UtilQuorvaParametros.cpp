#include "module/UtilQuorva/UtilQuorvaParametros.h"

#include "suite/OQGnProceOP/Ugnproce.h"

#include <QStringList>

namespace {

bool EsRecortable(QChar pChCaracter) {
    return pChCaracter.unicode() <= u' ';
}

// The text still to split is kept as the range [gInInicio, gInFin) of the original string, so
// that taking an item never copies the rest: a long text is split in one walk instead of being
// copied once per item.
struct TRcTextoRestante {
    const QString& gStTexto;
    qsizetype gInInicio = 0;
    qsizetype gInFin = 0;

    bool Vacio() const { return gInInicio >= gInFin; }
    QChar At(qsizetype pInPos) const { return gStTexto.at(pInPos); }

    void Recortar() {
        while (gInInicio < gInFin && EsRecortable(At(gInInicio))) {
            ++gInInicio;
        }
        while (gInFin > gInInicio && EsRecortable(At(gInFin - 1))) {
            --gInFin;
        }
    }
};

// Index of the last character of the range that trimming keeps, or -1 when trimming leaves
// nothing.
qsizetype UltimoNoRecortable(const TRcTextoRestante& pRcTexto) {
    for (qsizetype i = pRcTexto.gInFin - 1; i >= pRcTexto.gInInicio; --i) {
        if (!EsRecortable(pRcTexto.At(i))) {
            return i;
        }
    }
    return -1;
}

// A quoted item: the character where the walk met the quote does not matter, the first
// character of the remaining text is dropped (the opening quote when it opens the text, a
// letter of the word when the quote stands inside it). With no closing quote the item runs to
// the end of the text.
void TomarItemEntreComillas(TRcTextoRestante& pRcTexto, QStringList& pSlItems) {
    const qsizetype lInDesde = pRcTexto.gInInicio + 1;
    qsizetype lInComilla = pRcTexto.gStTexto.indexOf(u'"', lInDesde);
    if (lInComilla < 0 || lInComilla >= pRcTexto.gInFin) {
        lInComilla = pRcTexto.gInFin;
    }
    pSlItems.append(RecortarTexto(pRcTexto.gStTexto.mid(lInDesde, lInComilla - lInDesde)));
    pRcTexto.gInInicio = qMin(lInComilla + 1, pRcTexto.gInFin);
    pRcTexto.Recortar();
}

// A complete token is always the front of the remaining text (it gathers characters from the
// first one and ends at the first blank), so its first occurrence is where it starts.
void TomarToken(TRcTextoRestante& pRcTexto, qsizetype pInLargo, QStringList& pSlItems) {
    pSlItems.append(RecortarTexto(pRcTexto.gStTexto.mid(pRcTexto.gInInicio, pInLargo)));
    pRcTexto.gInInicio += pInLargo;
    pRcTexto.Recortar();
}

// One pass: walks from the front of the remaining text until a token is complete or a quote
// opens a quoted item. The token holds every character walked so far, since the walk stops at
// the first blank or quote; its trimmed form equals the trimmed text exactly when it already
// holds the last character that trimming keeps.
void TomarItem(TRcTextoRestante& pRcTexto, QStringList& pSlItems) {
    const qsizetype lInUltimo = UltimoNoRecortable(pRcTexto);
    bool lBoTokenConTexto = false;
    for (qsizetype i = pRcTexto.gInInicio; i < pRcTexto.gInFin; ++i) {
        const QChar lChCaracter = pRcTexto.At(i);
        const qsizetype lInLargo = i - pRcTexto.gInInicio;
        if (lChCaracter == u' ') {
            TomarToken(pRcTexto, lInLargo, pSlItems);
            return;
        }
        if (lChCaracter == u'"') {
            TomarItemEntreComillas(pRcTexto, pSlItems);
            return;
        }
        lBoTokenConTexto = lBoTokenConTexto || !EsRecortable(lChCaracter);
        if (lBoTokenConTexto && i >= lInUltimo) {
            TomarToken(pRcTexto, lInLargo + 1, pSlItems);
            return;
        }
    }
    // Unreachable while the range holds a character that trimming keeps; clearing the range
    // keeps the split finite whatever the text holds.
    pRcTexto.gInInicio = pRcTexto.gInFin;
}

} // namespace

QString RecortarTexto(const QString& pStTexto) {
    qsizetype lInInicio = 0;
    qsizetype lInFin = pStTexto.size();
    while (lInInicio < lInFin && EsRecortable(pStTexto.at(lInInicio))) {
        ++lInInicio;
    }
    while (lInFin > lInInicio && EsRecortable(pStTexto.at(lInFin - 1))) {
        --lInFin;
    }
    return pStTexto.mid(lInInicio, lInFin - lInInicio);
}

void SepararParametrosHpv(QString& S) {
    QStringList lSlItems;
    const QString lStTexto = S;
    TRcTextoRestante lRcTexto{lStTexto, 0, lStTexto.size()};
    // The first pass sees the text untrimmed at its front: a leading blank completes an empty
    // first item. Only the end is cut here, which changes no item.
    while (lRcTexto.gInFin > 0 && EsRecortable(lStTexto.at(lRcTexto.gInFin - 1))) {
        --lRcTexto.gInFin;
    }
    while (UltimoNoRecortable(lRcTexto) >= 0) {
        TomarItem(lRcTexto, lSlItems);
    }

    S.clear();
    for (const QString& lStItem : lSlItems) {
        if (lStItem.toUpper().startsWith(u"AND")) {
            S = lStItem;
        }
    }
    gSlParams = lSlItems;
}
