// Square, sharing and album requests to the square server (settings key
// "SQUARE"), and the product-code check.
//
// Each web-service call is one blocking, signed GET ("v925"-"v934") or POST
// ("v936"-"v939", "p825"-"p832") under "/webservice/<call>/", its arguments
// joined by '&' and followed by the signing time and the signature. The user
// comes percent-encoded by the caller and is the signed text (except where
// noted); the password is accepted but neither signed nor sent. Every other
// text argument is percent-encoded here (RFC 3986 unreserved characters
// stay), so no value can add arguments or break the request line.
//
// The reply is the Base64 text of a JSON text. Result: 0 for code 10001,
// else -(code % 100) - base (a reply without "code": -base), -99993 for an
// empty reply, or the transport's code. The output receives "data", "url"
// or the whole decoded reply ("decoded", whatever the code), and stays as
// given when the value is missing or the exchange failed. Calls with form
// parts tag every part with the progress target and tag, so the transport
// can report upload progress.
#pragma once

#include "sdk/runtime/XMSG.h"

// v925, base 210700, decoded.
int GetPublicDevList(const char* host, int port, const char* user, const char* password, SZString& out);
// v926, base 210800, decoded.
int GetShareDevList(const char* host, int port, const char* user, const char* password, SZString& out);
// v927, base 210900, "url"; server code 20001 gives -210902. |text| comes
// percent-encoded by the caller. The request line carries the path alone.
int SetDevPublic(const char* host, int port, const char* user, const char* password, const char* serial,
                 const char* text, SZString& out);
// v928, base 211000, "url"; server code 20001 gives -211002. As SetDevPublic.
int ShareDevVideo(const char* host, int port, const char* user, const char* password, const char* serial,
                  const char* text, SZString& out);
// v929, base 211100, "data".
int CancelDevPublic(const char* host, int port, const char* user, const char* password, const char* serial,
                    SZString& out);
// v930, base 211200, "data".
int CancelShareDevVideo(const char* host, int port, const char* user, const char* password,
                        const char* serial, SZString& out);
// v931, base 211300, "data".
int AS_DevRegister(const char* host, int port, const char* user, const char* password, const char* serial,
                   SZString& out);
// v932, base 211400, "data". The user name comes unencoded and is signed as
// it is; path: user name, comment (|payloadText|), |msgText|.
int AS_SendComment(const char* host, int port, const char* userName, const char* password,
                   const char* msgText, const char* payloadText, SZString& out);
// v933, base 211500, decoded; signs |item|.
int AS_GetCommentList(const char* host, int port, const char* item, int page, SZString& out);
// v934, base 211600: "url", and on code 10001 the whole decoded reply instead;
// signs |serial|.
int AS_GetDevInfo(const char* host, int port, const char* serial, SZString& out);
// v936, base 211800, decoded.
int AS_GetShortVideoList(const char* host, int port, const char* user, const char* password, SZString& out);
// v937, base 211900, decoded; parts "po.id", "po.title", "po.description", "po.style".
int AS_EditShortVideoInfo(const char* host, int port, const char* user, const char* password,
                          const char* videoId, const char* title, const char* description, const char* style,
                          SZString& out, int progressTarget, int progressTag);
// v938, base 212000, decoded.
int AS_DeleteShortVideo(const char* host, int port, const char* user, const char* password,
                        const char* videoId, SZString& out);
// v939, base 212100, decoded.
int AS_SelectDevAuthCode(const char* host, int port, const char* user, const char* password,
                         const char* serial, SZString& out);
// p825, base 212200, decoded.
int AS_GetUserPhotosList(const char* host, int port, const char* user, const char* password, int page,
                         SZString& out);
// p826, base 212300, decoded; parts "po.name", "po.location", "po.description", "po.style".
int AS_CreateUserPhotos(const char* host, int port, const char* user, const char* password, const char* name,
                        const char* location, const char* description, const char* style, SZString& out,
                        int progressTarget, int progressTag);
// p827, base 212400, decoded; parts "po.title", "po.description",
// "po.location", the picture as file part "file" (the fourth part, whose
// upload progress the transport reports) and "coverPic" ("1" for cover flag
// 1, else "0").
int AS_UpLoadPhoto(const char* host, int port, const char* user, const char* password, const char* albumId,
                   const char* title, const char* location, const char* description, const char* picturePath,
                   int coverFlag, SZString& out, int progressTarget, int progressTag);
// p828, base 212500, decoded; path: user, picture id; parts "po.categoryId"
// (the album id), "po.title", "po.description", "po.location".
int AS_EditPhotoInfo(const char* host, int port, const char* user, const char* password, const char* albumId,
                     const char* pictureId, const char* title, const char* location, const char* description,
                     SZString& out, int progressTarget, int progressTag);
// p829, base 212600, decoded.
int AS_GetPhotoList(const char* host, int port, const char* user, const char* password, const char* albumId,
                    int page, SZString& out);
// p830, base 212700, decoded.
int AS_DeletePhoto(const char* host, int port, const char* user, const char* password, const char* pictureId,
                   SZString& out);
// p831, base 212800, decoded.
int AS_DeletePhotos(const char* host, int port, const char* user, const char* password,
                    const char* pictureIds, SZString& out);
// p832, base 213900, decoded; path: user, album id; parts as AS_CreateUserPhotos.
int AS_EditUserPhotos(const char* host, int port, const char* user, const char* password, const char* name,
                      const char* location, const char* description, const char* style, const char* albumId,
                      SZString& out, int progressTarget, int progressTag);

// Product-code check with the product-verification service (settings
// productCheckHost, productCheckPort): 0 with the reply body in |out| when
// the service answers HTTP 200, -1 for any other status, or the transport's
// code.
int AS_CheckDeviceReal(const char* code, SZString& out);
