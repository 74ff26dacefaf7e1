// Request builders of the web services and small reply helpers.
//
// Each builder returns a new CHttpProtocol (reference count 0) with the fixed
// headers of one family of servers; the caller owns it (deletes it, or takes
// a reference and releases it). Builders marked "time and token" also fill
// the caller's time and token texts (MakeTimeToken) without putting them into
// the request.
#pragma once

#include "sdk/account/http/HttpProtocol.h"
#include "sdk/runtime/XMSG.h"

// The SDK's User-Agent.
extern const char kHttpUserAgent[];

// POST "/api/app.php" of the account API.
CHttpProtocol* CreateAppApiRequest(const char* host, int port);
// The same with Accept-Language; time and token.
CHttpProtocol* CreateAppApiTokenRequest(const char* host, int port, SZString& time, SZString& token);
// GET without a target (the caller sets it); time and token.
CHttpProtocol* CreateHttpGetRequest(const char* host, int port, SZString& time, SZString& token);
// POST without a target; time and token.
CHttpProtocol* CreateHttpPostRequest(const char* host, int port, SZString& time, SZString& token);
// GET "/sig" and GET "/list" of the object store; time and token.
CHttpProtocol* CreateCssSigRequest(const char* host, int port, SZString& time, SZString& token);
CHttpProtocol* CreateCssListRequest(const char* host, int port, SZString& time, SZString& token);
// GET of the cloud services without a target; time and token.
CHttpProtocol* CreateCloudGetRequest(const char* host, int port, SZString& time, SZString& token);
// POST of the device-list server without a target; time and token.
CHttpProtocol* CreateMiPostRequest(const char* host, int port, SZString& time, SZString& token);
// POST of the alarm centre to "http://host:port/"; time and token.
CHttpProtocol* CreateAlarmCenterRequest(const char* host, int port, SZString& time, SZString& token);

// time: the current time in whole seconds; token: MD5 of the token key
// followed by 12 characters of the MD5 of the time text. Returns 0.
int MakeTimeToken(SZString& time, SZString& token);
// The same for a given time in seconds (tests).
int MakeTimeTokenAt(long long seconds, SZString& time, SZString& token);

// Reads the value of "key": in a JSON reply text (a flat scan: the value ends
// at the first ',' or '}', one pair of quotes is removed, escapes stay).
// Returns 0 (output set, possibly empty) or -1 (key absent; output untouched).
int GetJsonStrValue(const char* json, const char* key, SZString& value);

// Replaces every occurrence of |searched| in |text| by |replacement|; returns |text|.
SZString& ReplaceAll(SZString& text, const char* searched, const char* replacement);
