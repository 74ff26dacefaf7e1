// Masking of secrets in HTTP texts written to the log.
#pragma once

#include <string>

// Returns |text| with the values of secret-looking fields replaced by "***":
// header lines ("AuthCode: ..."), query and form pairs ("password=..."),
// JSON members ("\"pwd\":\"...\"") whose name contains "pass", "pwd", "auth",
// "token", "secret", "ver_code", "accesskey" or "signature" (any letter
// case), is "sig", "sigstring" or "policy", or that JsonIsSecretKey names
// (the cloud services' auth codes "dss", "pms" ...; a list or object under
// such a name is masked whole); and runs of 24 or more Base64 characters
// that mix letters and digits (encoded replies, digests); and the device
// code that leads an HLS path ("/hls/<code>/...").
// A text holding a percent-encoded quote ("%22") is shown decoded. The
// built-in credential of the settings (cfsCredential) is masked wherever it
// stands.
std::string HttpMaskSecrets(const std::string& text);
