// The protocol's type names: the client writes for each toolkit type the name the server's
// catalogue gives the type it is stored as, and reads every catalogue name back.
#include "server/core/storage/Catalog.h"
#include "suite/OQuorvaCliente/SWireValues.h"
#include <gtest/gtest.h>

namespace {

namespace catalog = qgn::server::catalog;

struct TCasoTipo {
    qv::TFieldType toolkit;
    catalog::FieldType servidor;
};

} // namespace

TEST(NombresDeTipo, CadaTipoViajaConElNombreDelCatalogoYSeLeeDeVuelta) {
    using T = catalog::FieldType;
    const TCasoTipo casos[] = {
        {qv::ftSmallint, T::Smallint}, {qv::ftShortint, T::Smallint},
        {qv::ftByte, T::Smallint},     {qv::ftInteger, T::Integer},
        {qv::ftWord, T::Integer},      {qv::ftAutoInc, T::Integer},
        {qv::ftLongWord, T::Integer},  {qv::ftLargeint, T::Int64},
        {qv::ftFloat, T::Float},       {qv::ftCurrency, T::Float},
        {qv::ftBCD, T::Float},         {qv::ftSingle, T::Float},
        {qv::ftFMTBcd, T::Float},      {qv::ftString, T::String},
        {qv::ftWideString, T::String}, {qv::ftFixedChar, T::FixedChar},
        {qv::ftDate, T::Date},         {qv::ftDateTime, T::DateTime},
        {qv::ftTime, T::DateTime},     {qv::ftBoolean, T::Boolean},
    };
    for (const TCasoTipo& caso : casos) {
        const QString nombre = WireTypeName(caso.toolkit);
        SCOPED_TRACE(nombre.toStdString());
        EXPECT_EQ(nombre, catalog::TypeName(caso.servidor));
        catalog::FieldType leido{};
        bool desconocido = true;
        ASSERT_TRUE(catalog::TypeFromName(nombre, leido, desconocido));
        EXPECT_FALSE(desconocido);
        EXPECT_EQ(leido, caso.servidor);
        // Read back, the name gives the type the server stores, which writes the same name.
        EXPECT_EQ(WireTypeName(FieldTypeFromWireName(nombre)), nombre);
    }
}

TEST(NombresDeTipo, LoQueNoEsUnTipoDelCatalogoEsDesconocido) {
    EXPECT_EQ(WireTypeName(qv::ftUnknown), "unknown");
    catalog::FieldType tipo{};
    bool desconocido = false;
    ASSERT_TRUE(catalog::TypeFromName(WireTypeName(qv::ftUnknown), tipo, desconocido));
    EXPECT_TRUE(desconocido) << "the server takes \"unknown\" as no type";
    for (const char* nombre : {"unknown", "", "varchar", "smallint2"}) {
        EXPECT_EQ(FieldTypeFromWireName(QString::fromLatin1(nombre)), qv::ftUnknown) << nombre;
    }
    EXPECT_EQ(FieldTypeFromWireName(QStringLiteral("  SmallInt ")), qv::ftSmallint);
}
