/*
 * Fills the dialog framework's string table with the four texts, under the ids that the header
 * defines.
 */
#include "res/strings.h"

#include "ui/dialog.h"

namespace res {

void RegisterStrings()
{
    ui::RegisterString(IDP_OLE_INIT_FAILED, "OLE 程序初始化失败。请确认 OLE 库程序是正确的版本。");
    ui::RegisterString(IDS_ABOUTBOX, "关于 Brevik(&A)...");
    ui::RegisterString(IDP_SOCKETS_INIT_FAILED, "Windows 通信端口初始化失败。");
    ui::RegisterString(AFX_IDP_PARSE_INT, "请键入一个整数。");
}

}  // namespace res
