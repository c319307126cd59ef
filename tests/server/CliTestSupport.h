/*
 * Starts the server executable as a child process and hands back its exit code and both output
 * streams, with a helper to read files.
 */
#pragma once

// Runs qgncalen-server as a user runs it: a process with arguments and standard input.
#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

QString ServerPath() {
    return QGN_SERVER_EXE;
}

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

Outcome RunServer(const QStringList& args, const QByteArray& input = {}) {
    QProcess process;
    process.start(ServerPath(), args);
    EXPECT_TRUE(process.waitForStarted()) << ServerPath().toStdString();
    process.write(input);
    // Ends the child's input; a command that reads to end of file would otherwise wait until the
    // 60 second limit.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace
