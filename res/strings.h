// The string table: the entries the application shell and the dialog framework look up.
#pragma once

namespace res {

constexpr int IDP_OLE_INIT_FAILED = 100;      // automation start-up failed
constexpr int IDS_ABOUTBOX = 101;             // the About entry of the window menu
constexpr int IDP_SOCKETS_INIT_FAILED = 103;  // communication start-up failed
constexpr int AFX_IDP_PARSE_INT = 61712;      // refusal of the integer exchange

// Registers every entry above with the dialog framework's string table. Idempotent.
void RegisterStrings();

}  // namespace res
