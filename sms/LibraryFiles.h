#pragma once

#include <string>

// The files the library keeps beside itself ("sms.ini").
namespace sms {

// The folder this library was loaded from, in UTF-8, with a trailing
// separator; empty when the system does not tell.
std::string libraryFolder();

// A value of an INI file in the profile format, in UTF-8 (the file is in
// code page 936); empty when the file, section or key is missing.
std::string readProfileString(const std::string &file, const std::string &section, const std::string &key);

} // namespace sms
