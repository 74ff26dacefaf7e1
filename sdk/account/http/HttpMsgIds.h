// The upload requests whose progress the HTTP transport reports: it posts
// the progress of a form part's upload to the part's target under the
// request's own id, picked from the path of the upload address. The account
// server (5030) and the cloud storage client (6601, 6603) serve the requests
// themselves; the screens see the ids through sdk/api/KivMsgIds.h.
#pragma once

enum {
    EMSG_SYS_UPLOAD_PHOTO = 5030,       // account photo upload: "file" as the 4th part of the path
    EMSG_KSS_API_UP_LOAD_VIDEO = 6601,  // square video upload: "file" as the 6th part, tag 1
    EMSG_KSS_API_UP_LOAD_PHOTO = 6603,  // square photo upload: "file" as the 6th part, tag 2
};
