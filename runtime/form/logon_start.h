// Starting with Windows: the per-user Run value "Morvane", which Windows reads when the user
// logs on (HKEY_CURRENT_USER, so no administrator rights and no service).
#pragma once

#include <string>
#include <string_view>

namespace mv {

// The command line the Run value holds (GBK); empty when there is none.
std::string LogonStartCommand();
// The command line that starts this program file: its path in quotes.
std::string LogonCommandFor(std::string_view program_gbk);
// Writes the value so that the program at program_gbk starts at logon. False when the
// registry refused it.
bool SetLogonStart(std::string_view program_gbk);
// Removes the value; true when it is gone afterwards (also when it was never there).
bool ClearLogonStart();

}  // namespace mv
