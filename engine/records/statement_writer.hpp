// Building the text of one write statement.
#pragma once

#include <initializer_list>
#include <string>

#include "uplim/faithful/records.hpp"

namespace uplim::records::detail {

// Appends the lines of one formatted write statement, each ended by '\n'.
void append_formatted_statement(std::string& out, const Format& format,
                                std::initializer_list<Value> values);
// Appends the line of one free-form write statement, ended by '\n'.
void append_list_statement(std::string& out, std::initializer_list<Value> values);

}  // namespace uplim::records::detail
