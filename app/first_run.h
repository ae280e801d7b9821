#pragma once

#include <string>

namespace mv {

// The very first start: a phrase database with the two default phrases.
void CreateFirstRunDatabase(const std::string& db_path);

}  // namespace mv
