/*
 * Makes a new phrase database holding two default phrases; a failed create or open returns before
 * any phrase is added.
 */
#include "app/first_run.h"

#include "platform/wide.h"
#include "store/phrase_db.h"

namespace mv {

void CreateFirstRunDatabase(const std::string& db_path) {
  if (!CreatePhraseDb(db_path)) return;
  if (!OpenPhraseDb(db_path, false)) return;
  AppendPhrase(G("默认语句，可鼠标右键修改内容"));
  AppendPhrase(G("设置界面在【软件启动界面】右击鼠标打开"));
  ClosePhraseDb();
}

}  // namespace mv
