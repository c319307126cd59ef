#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qgn::server::cli {

// The command line after the command words: "--name value" options and bare "--flag"s.
class Args {
public:
    // flags: the options that take no value. Raises std::runtime_error on an unknown shape.
    Args(const std::vector<std::string>& words, const std::set<std::string>& flags,
         const std::set<std::string>& valued);

    bool Has(const std::string& name) const;
    // Raises std::runtime_error naming the missing option.
    std::string Required(const std::string& name) const;
    std::string Value(const std::string& name, const std::string& fallback = {}) const;
    int Integer(const std::string& name) const;
    std::vector<int> Companies() const; // --companies 1,2,3

private:
    std::map<std::string, std::string> m_values;
    std::set<std::string> m_flags;
};

// Reads a password from the first line of standard input (never from the command line).
std::string ReadPasswordFromStdin();

// Writes the secret to a new file readable only by its owner (mode 0600).
void WriteSecretFile(const std::string& path, const std::string& secret);

int Serve(const std::vector<std::string>& words);

// The databases (alias -> DSN) of a configuration file, read as serve reads the file.
std::map<std::string, std::string> ConfiguredDatabases(const std::string& path);

// Runs a whole command line; returns the process exit status.
int Run(int argc, char** argv);

} // namespace qgn::server::cli
