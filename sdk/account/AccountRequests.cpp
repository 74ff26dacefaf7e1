/*
 * Turns each account operation into one blocking web request and turns the answer into one int. An
 * AS_ function is little more than a table row: the action name, the members to send, which part
 * of the reply to hand back, and an error base. AppApi does the work for all of them: it obtains
 * time and token, builds the JSON form value, sends it and reads the reply. Nothing is kept
 * between calls, so an order such as asking for a code before checking it is the caller's
 * business.
 */
#include "sdk/account/AccountRequests.h"

#include <string>
#include <vector>

#include "sdk/account/WebReqUtil.h"
#include "sdk/account/http/HttpBuilders.h"

namespace {

constexpr int kCodeOk = 10001;

// Selects what AppApi writes to the caller's output. kNone is the one choice that never touches
// the pointer, so a null output may go with kNone alone.
enum class HandBack { kNone, kData, kMsg, kReply };

// Borrowed pointers, not copies: both texts must stay alive until Members has turned them into
// JSON.
struct SMember {
    const char* name;
    const char* value;
};

// Joins the members in the order given, with a comma only between them: phone=1 and source=2
// become "phone":"1","source":"2". The braces are left to the caller, so the same helper fills the
// outer object and the nested one. An empty list gives an empty text.
std::string Members(const std::vector<SMember>& members) {
    std::string out;
    for (const SMember& m : members) {
        if (!out.empty()) out += ',';
        out += webreq::JsonQuote(m.name) + ":" + webreq::JsonQuote(m.value);
    }
    return out;
}

// One account request. The values go into the JSON text escaped, and the
// JSON text into the form value with '%', '&' and '+' encoded, so that no
// value can add members or fields; plain texts are sent as they are. The
// body has no length limit.
int AppApi(const char* host, int port, const char* action, const std::vector<SMember>& members,
           const std::vector<SMember>& extend, HandBack handBack, int base, SZString* out) {
    // Creating the request supplies both texts. They must outlive the member list below, which
    // holds their c_str() pointers.
    SZString time, token;
    CAutoRelease<CHttpProtocol> req(CreateAppApiTokenRequest(host, port, time, token));
    req->SetParam("action", action);

    // Time and token come first and are present in every request, so the object is never empty,
    // even for a function that has no members of its own.
    std::vector<SMember> all = {{"time", time.c_str()}, {"token", token.c_str()}};
    all.insert(all.end(), members.begin(), members.end());
    std::string json = "{";
    json += Members(all);
    // The nested object can start with a comma because time and token already stand before it.
    // Without extend values the member is left out altogether rather than sent empty.
    if (!extend.empty()) {
        json += ",\"extend\":{";
        json += Members(extend);
        json += '}';
    }
    json += '}';
    req->SetContent(("data=" + webreq::FormValue(json)).c_str());

    // A failed exchange returns here with the transport's code, not shifted by the base, and
    // before the output is touched.
    int r = webreq::Talk(req.get());
    if (r != 0) return r;
    const char* body = req->GetContent();
    int code = webreq::ReplyCode(body);
    // The output is filled before the code is judged, so a caller can also receive the data or
    // message of a request the server refused.
    switch (handBack) {
        case HandBack::kData:
            GetJsonStrValue(body, "data", *out);
            break;
        case HandBack::kMsg:
            GetJsonStrValue(body, "msg", *out);
            break;
        case HandBack::kReply:
            *out = body ? body : "";
            break;
        case HandBack::kNone:
            break;
    }
    // Success needs its own test: 10001 would otherwise be reduced to its last two digits, 1, and
    // look like an error. A refusal such as 10005 with base 210200 gives -210205. The bases lie at
    // least 100 apart, so the result also tells which function failed.
    return code == kCodeOk ? 0 : webreq::CodeResult(code, base);
}

// For requests without an extend object: the empty list makes AppApi omit that member.
int AppApi(const char* host, int port, const char* action, const std::vector<SMember>& members,
           HandBack handBack, int base, SZString* out) {
    return AppApi(host, port, action, members, {}, handBack, base, out);
}

// Builds the nested member list shared by the three Extend registrations; the pointers remain the
// caller's.
std::vector<SMember> Extend(const char* source, const char* country, const char* city) {
    return {{"source", source}, {"country", country}, {"city", city}};
}

}  // namespace

// The reply is reduced to the result code, which is why no output is taken and null is passed on.
int AS_SendMsg(const char* host, int port, const char* phone, const char* source) {
    return AppApi(host, port, "send_msg", {{"phone", phone}, {"source", source}}, HandBack::kNone, 210000,
                  nullptr);
}

int AS_UserRegister(const char* host, int port, const char* phone, const char* verCode, const char* user,
                    const char* pwd) {
    return AppApi(host, port, "phone_register",
                  {{"phone", phone}, {"ver_code", verCode}, {"username", user}, {"pwd", pwd}},
                  HandBack::kNone, 210100, nullptr);
}

int AS_SysLogin(const char* host, int port, const char* user, const char* pwd, SZString& out) {
    return AppApi(host, port, "sys_login", {{"username", user}, {"pwd", pwd}}, HandBack::kData, 210200, &out);
}

// The confirmation is filled from the same argument as the new password, so comparing two typed
// entries must happen before this call.
int AS_EditPwd(const char* host, int port, const char* user, const char* oldPwd, const char* newPwd,
               SZString& out) {
    return AppApi(host, port, "edit_pwd",
                  {{"username", user}, {"oldpwd", oldPwd}, {"newpwd", newPwd}, {"confpwd", newPwd}},
                  HandBack::kData, 210300, &out);
}

int AS_SendFindPwdCode(const char* host, int port, const char* phone, const char* source, SZString& out) {
    return AppApi(host, port, "send_find_pwd_code", {{"phone", phone}, {"source", source}}, HandBack::kData,
                  210400, &out);
}

// Its base, 210600, is higher than the 210500 of the reset that follows it in this file; the bases
// do not follow the order of the functions.
int AS_CheckFindPwdCode(const char* host, int port, const char* phone, const char* verCode, SZString& out) {
    return AppApi(host, port, "check_find_pwd_code", {{"phone", phone}, {"ver_code", verCode}},
                  HandBack::kData, 210600, &out);
}

// Shares the action reset_pwd with AS_ResetPwdByEmail. The member phone or email tells the two
// apart in the request, and the base, 210500 or 213500, in the result.
int AS_ResetPwd(const char* host, int port, const char* phone, const char* newPwd, SZString& out) {
    return AppApi(host, port, "reset_pwd", {{"phone", phone}, {"newpwd", newPwd}, {"confpwd", newPwd}},
                  HandBack::kData, 210500, &out);
}

int AS_CheckPwd(const char* host, int port, const char* user, const char* password, SZString& out) {
    return AppApi(host, port, "check_pwd", {{"password", password}, {"username", user}}, HandBack::kReply,
                  212900, &out);
}

int AS_SendEmailCode(const char* host, int port, const char* email, const char* source, SZString& out) {
    return AppApi(host, port, "send_email_code", {{"email", email}, {"source", source}}, HandBack::kReply,
                  213100, &out);
}

int AS_EmailRegister(const char* host, int port, const char* user, const char* pwd, const char* email,
                     const char* verCode, SZString& out) {
    return AppApi(host, port, "email_register",
                  {{"email", email}, {"ver_code", verCode}, {"username", user}, {"pwd", pwd}},
                  HandBack::kReply, 213200, &out);
}

int AS_SendCodeForEmail(const char* host, int port, const char* email, const char* source, SZString& out) {
    return AppApi(host, port, "send_code_for_email", {{"email", email}, {"source", source}}, HandBack::kReply,
                  213300, &out);
}

int AS_CheckCodeForEmail(const char* host, int port, const char* email, const char* verCode, SZString& out) {
    return AppApi(host, port, "check_code_for_email", {{"email", email}, {"ver_code", verCode}},
                  HandBack::kData, 213400, &out);
}

// The e-mail form of AS_ResetPwd: same action, but the account is named by its e-mail address.
int AS_ResetPwdByEmail(const char* host, int port, const char* email, const char* newPwd, SZString& out) {
    return AppApi(host, port, "reset_pwd", {{"email", email}, {"newpwd", newPwd}, {"confpwd", newPwd}},
                  HandBack::kData, 213500, &out);
}

// Hands back the reply's message text next to the result code, so the caller can look at both.
int AS_HasUsername(const char* host, int port, const char* user, SZString& out) {
    return AppApi(host, port, "has_username", {{"username", user}}, HandBack::kMsg, 213700, &out);
}

// Has no members of its own, so the JSON carries just time and token and names no user.
int AS_SysLogout(const char* host, int port, SZString& out) {
    return AppApi(host, port, "sys_logout", {}, HandBack::kData, 214100, &out);
}

int AS_NoValidatedRegister(const char* host, int port, const char* user, const char* pwd, SZString& out) {
    return AppApi(host, port, "no_validated_register", {{"username", user}, {"pwd", pwd}}, HandBack::kMsg,
                  214200, &out);
}

int AS_GetUserInfo(const char* host, int port, const char* user, const char* pwd, SZString& out) {
    return AppApi(host, port, "get_user_info", {{"username", user}, {"pwd", pwd}}, HandBack::kReply, 214300,
                  &out);
}

// Carries the user's name and password along with the phone, as AS_BindingPhone does; the two
// calls differ in sending a source here and the received code there.
int AS_SendBindingPhoneCode(const char* host, int port, const char* phone, const char* user, const char* pwd,
                            const char* source, SZString& out) {
    return AppApi(host, port, "send_binding_phone_code",
                  {{"phone", phone}, {"username", user}, {"pwd", pwd}, {"source", source}}, HandBack::kMsg,
                  214400, &out);
}

int AS_BindingPhone(const char* host, int port, const char* user, const char* pwd, const char* phone,
                    const char* verCode, SZString& out) {
    return AppApi(host, port, "binding_phone",
                  {{"phone", phone}, {"ver_code", verCode}, {"username", user}, {"pwd", pwd}}, HandBack::kMsg,
                  214500, &out);
}

int AS_SendBindingEmailCode(const char* host, int port, const char* email, const char* user, const char* pwd,
                            const char* source, SZString& out) {
    return AppApi(host, port, "send_binding_email_code",
                  {{"email", email}, {"username", user}, {"pwd", pwd}, {"source", source}}, HandBack::kMsg,
                  214600, &out);
}

int AS_BindingEmail(const char* host, int port, const char* user, const char* pwd, const char* email,
                    const char* verCode, SZString& out) {
    return AppApi(host, port, "binding_email",
                  {{"email", email}, {"ver_code", verCode}, {"username", user}, {"pwd", pwd}}, HandBack::kMsg,
                  214700, &out);
}

// Uses the same action as AS_UserRegister and adds the extend object. The separate base, 214800
// instead of 210100, keeps their failures distinguishable.
int AS_UserRegisterExtend(const char* host, int port, const char* phone, const char* verCode,
                          const char* user, const char* pwd, const char* source, const char* country,
                          const char* city) {
    return AppApi(host, port, "phone_register",
                  {{"phone", phone}, {"ver_code", verCode}, {"username", user}, {"pwd", pwd}},
                  Extend(source, country, city), HandBack::kNone, 214800, nullptr);
}

// Same action and members as AS_EmailRegister, plus the extend object; a change to the member list
// has to be made in both.
int AS_EmailRegisterExtend(const char* host, int port, const char* user, const char* pwd, const char* email,
                           const char* verCode, const char* source, const char* country, const char* city,
                           SZString& out) {
    return AppApi(host, port, "email_register",
                  {{"email", email}, {"ver_code", verCode}, {"username", user}, {"pwd", pwd}},
                  Extend(source, country, city), HandBack::kReply, 214900, &out);
}

// AS_NoValidatedRegister with the extend object added; neither form sends a verification code.
int AS_NoValidatedRegisterExtend(const char* host, int port, const char* user, const char* pwd,
                                 const char* source, const char* country, const char* city, SZString& out) {
    return AppApi(host, port, "no_validated_register", {{"username", user}, {"pwd", pwd}},
                  Extend(source, country, city), HandBack::kMsg, 215000, &out);
}
