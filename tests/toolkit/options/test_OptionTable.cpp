/*
 * Feeds qv::ReadCommandLine lists of words against one small option table and checks the variant
 * it returns: a CommandLine when the words are taken, or a CommandError with the first word that
 * is not. Table() builds a fresh table for each reading, so nothing passes from one test to the
 * next. A test asserts which alternative the variant holds before calling std::get, which would
 * throw on the other.
 */
#include "toolkit/options/OptionTable.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A program with a call, the shared session options and one flag, value and stop of its own.
qv::OptionTable Table() {
    qv::OptionTable table;
    // Room for a single bare word: "days" is taken as the call and a "count" after it is an
    // UnexpectedWord.
    table.words = 1;
    table.Add(qv::kSessionOptions)
        .Add({{"help", qv::OptionKind::Stop, "-h"},
              {"json", qv::OptionKind::Flag},
              {"type", qv::OptionKind::Value},
              {"server", qv::OptionKind::Flag}}); // a second entry of a name changes nothing
    return table;
}

} // namespace

TEST(OptionTable, ReadsValuesFlagsAndTheCallTheLastValueWinning) {
    // The second --json is taken as the value of --type, so the json flag found below comes from
    // the first one.
    const auto read =
        qv::ReadCommandLine({u"--server"_s, u"a:1"_s, u"days"_s, u"--json"_s, u"--password-stdin"_s,
                             u"--server"_s, u"b:2"_s, u"--type"_s, u"--json"_s},
                            Table());
    ASSERT_TRUE(std::holds_alternative<qv::CommandLine>(read));
    const qv::CommandLine& line = std::get<qv::CommandLine>(read);
    EXPECT_EQ(line.Value(u"server"_s), u"b:2"_s);
    EXPECT_EQ(line.Value(u"type"_s), u"--json"_s) << "a value may look like an option";
    EXPECT_EQ(line.words, QStringList{u"days"_s});
    EXPECT_TRUE(line.flags.contains(u"json"_s));
    EXPECT_TRUE(line.flags.contains(u"password-stdin"_s));
    EXPECT_FALSE(line.Has(u"user"_s));
    EXPECT_TRUE(line.Value(u"user"_s).isEmpty());
}

TEST(OptionTable, StopsAtHelpInEitherFormWhateverFollows) {
    for (const QString& help : {u"--help"_s, u"-h"_s}) {
        // Both words after the help would be faults if they were read: --nada is unknown and
        // --type has no value.
        const auto read =
            qv::ReadCommandLine({u"--user"_s, u"DEMO"_s, help, u"--nada"_s, u"--type"_s}, Table());
        ASSERT_TRUE(std::holds_alternative<qv::CommandLine>(read)) << help.toStdString();
        const qv::CommandLine& line = std::get<qv::CommandLine>(read);
        EXPECT_TRUE(line.flags.contains(u"help"_s));
        EXPECT_EQ(line.Value(u"user"_s), u"DEMO"_s);
    }
}

TEST(OptionTable, TheFirstWordItDoesNotTakeIsNamedWithItsFault) {
    // In the row with -x, that word uses up the one place for a bare word, so "days" is the one
    // reported. A refused option is named without its dashes and without what follows "=", so the
    // secret typed there is not repeated.
    const struct {
        QStringList arguments;
        qv::CommandFault fault;
        QString word;
    } cases[] = {
        {{u"--nada"_s, u"--type"_s}, qv::CommandFault::UnknownOption, u"--nada"_s},
        {{u"days"_s, u"--type"_s}, qv::CommandFault::MissingValue, u"--type"_s},
        {{u"days"_s, u"count"_s}, qv::CommandFault::UnexpectedWord, u"count"_s},
        {{u"-x"_s, u"days"_s}, qv::CommandFault::UnexpectedWord, u"days"_s},
        {{u"--password"_s, u"secreto"_s}, qv::CommandFault::RefusedOption, u"password"_s},
        {{u"--password=secreto"_s}, qv::CommandFault::RefusedOption, u"password"_s},
        {{u"--server=x"_s}, qv::CommandFault::UnknownOption, u"--server=x"_s},
    };
    for (const auto& c : cases) {
        const auto read = qv::ReadCommandLine(c.arguments, Table());
        ASSERT_TRUE(std::holds_alternative<qv::CommandError>(read))
            << c.arguments.join(u' ').toStdString();
        const qv::CommandError& error = std::get<qv::CommandError>(read);
        EXPECT_EQ(error.fault, c.fault) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(error.word, c.word);
    }
}
