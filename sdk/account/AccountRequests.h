// Account requests to the account web server: registration, login and
// logout of the web service, passwords, verification codes, phone and
// e-mail binding, user information.
//
// Each is one blocking POST "/api/app.php?action=<name>" whose form body is
// data= and a JSON object of strings: "time", "token", then the request's own
// members. Result: 0 when the reply's "code" is 10001, else
// -(code % 100) - base (the base is named with each function; a reply
// without "code" gives -base), or the transport's code when the exchange
// fails. Functions with an output hand back the reply's "data" or "msg", or
// the whole reply ("reply"); the output stays as given when the reply lacks
// the value or the exchange failed.
#pragma once

#include "sdk/runtime/XMSG.h"

// Base 210000.
int AS_SendMsg(const char* host, int port, const char* phone, const char* source);
// Base 210100.
int AS_UserRegister(const char* host, int port, const char* phone, const char* verCode, const char* user,
                    const char* pwd);
// Base 210200; "data".
int AS_SysLogin(const char* host, int port, const char* user, const char* pwd, SZString& out);
// Base 210300; "data". Sends the new password also as "confpwd".
int AS_EditPwd(const char* host, int port, const char* user, const char* oldPwd, const char* newPwd,
               SZString& out);
// Base 210400; "data".
int AS_SendFindPwdCode(const char* host, int port, const char* phone, const char* source, SZString& out);
// Base 210600; "data".
int AS_CheckFindPwdCode(const char* host, int port, const char* phone, const char* verCode, SZString& out);
// Base 210500; "data".
int AS_ResetPwd(const char* host, int port, const char* phone, const char* newPwd, SZString& out);
// Base 212900; reply. Sends "password" before "username".
int AS_CheckPwd(const char* host, int port, const char* user, const char* password, SZString& out);
// Base 213100; reply.
int AS_SendEmailCode(const char* host, int port, const char* email, const char* source, SZString& out);
// Base 213200; reply.
int AS_EmailRegister(const char* host, int port, const char* user, const char* pwd, const char* email,
                     const char* verCode, SZString& out);
// Base 213300; reply.
int AS_SendCodeForEmail(const char* host, int port, const char* email, const char* source, SZString& out);
// Base 213400; "data".
int AS_CheckCodeForEmail(const char* host, int port, const char* email, const char* verCode, SZString& out);
// Base 213500; "data".
int AS_ResetPwdByEmail(const char* host, int port, const char* email, const char* newPwd, SZString& out);
// Base 213700; "msg".
int AS_HasUsername(const char* host, int port, const char* user, SZString& out);
// Base 214100; "data".
int AS_SysLogout(const char* host, int port, SZString& out);
// Base 214200; "msg".
int AS_NoValidatedRegister(const char* host, int port, const char* user, const char* pwd, SZString& out);
// Base 214300; reply.
int AS_GetUserInfo(const char* host, int port, const char* user, const char* pwd, SZString& out);
// Base 214400; "msg".
int AS_SendBindingPhoneCode(const char* host, int port, const char* phone, const char* user, const char* pwd,
                            const char* source, SZString& out);
// Base 214500; "msg".
int AS_BindingPhone(const char* host, int port, const char* user, const char* pwd, const char* phone,
                    const char* verCode, SZString& out);
// Base 214600; "msg".
int AS_SendBindingEmailCode(const char* host, int port, const char* email, const char* user, const char* pwd,
                            const char* source, SZString& out);
// Base 214700; "msg".
int AS_BindingEmail(const char* host, int port, const char* user, const char* pwd, const char* email,
                    const char* verCode, SZString& out);
// Base 214800; with "extend" {"source", "country", "city"}.
int AS_UserRegisterExtend(const char* host, int port, const char* phone, const char* verCode,
                          const char* user, const char* pwd, const char* source, const char* country,
                          const char* city);
// Base 214900; reply; with "extend".
int AS_EmailRegisterExtend(const char* host, int port, const char* user, const char* pwd, const char* email,
                           const char* verCode, const char* source, const char* country, const char* city,
                           SZString& out);
// Base 215000; "msg"; with "extend".
int AS_NoValidatedRegisterExtend(const char* host, int port, const char* user, const char* pwd,
                                 const char* source, const char* country, const char* city, SZString& out);
