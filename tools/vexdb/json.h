// JSON text pieces.
#pragma once
#include <string>
#include <string_view>

// s as a JSON string, quotes included, appended to out.
void append_json_string(std::string& out, std::string_view s);
