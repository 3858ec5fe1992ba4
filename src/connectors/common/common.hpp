#pragma once
// What every connector shares: its HTTPS clients, the checks of credential
// texts, stored credentials and the requests of the connector commands.

#include "connectors/common/connector_http_clients.hpp"
#include "connectors/common/credential_text.hpp"
#include "connectors/common/request_records.hpp"
