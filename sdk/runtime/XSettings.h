// Deployment settings: every host, port, key, account or password that the
// SDK has built in. The defaults are the built-in values; the application's
// configuration and the tests override them. No other code holds a literal
// address, port or secret of a deployment.
//
// Set the fields before the SDK starts the component that reads them.
#pragma once

#include <string>

struct SDeploySettings {
    // ---- runtime ----

    // Log server of the log client (XLogClient_Config); the application
    // configures the client with these unless its own settings say otherwise.
    std::string logServerHost = "127.0.0.1";
    int logServerPort = 9911;

    // Server table written to a new "config.txt" (CAppConfig). Clients of the
    // other subsystems take their default host and port from these fields.
    std::string dssServerHost = "dss.kivcloud.net";  // DSS_SERVER, first
    int dssServerPort = 8088;
    std::string dssTestServerHost = "dss-test.kivcloud.net";  // DSS_SERVER, second
    int dssTestServerPort = 80;
    std::string pushServerHost = "pms.kivcloud.net";  // PMS_SERVER, first
    int pushServerPort = 80;
    std::string pushTestServerHost = "pms-test.kivcloud.net";  // PMS_SERVER, second
    int pushTestServerPort = 80;
    std::string deviceListServerHost = "mi.kivcloud.net";  // MI_SERVER
    int deviceListServerPort = 80;
    std::string objectStoreServerHost = "kss.kivcloud.net";  // KSS_SERVER
    int objectStoreServerPort = 80;
    std::string cloudStorageServerHost = "cfs.kivcloud.net";  // CFS_SERVER
    int cloudStorageServerPort = 6609;
    std::string squareServerHost = "square.kivcloud.net";  // SQUARE
    int squareServerPort = 80;
    std::string webServerHost = "www.kivcloud.net";  // ZV417
    int webServerPort = 80;
    std::string upgradeServerHost = "upgrade.kivcloud.net";  // UPGRADE_SERVER
    int upgradeServerPort = 8083;

    // Remembered-password scrambler (EncodeShareText / DecodeShareText): the
    // key word (13 ASCII letters) and the symbol alphabet (each of a-z, A-Z
    // and 1-9 exactly once; the digit 0 is never a symbol). Changing either
    // makes texts stored earlier unreadable.
    std::string shareTextKey = "LDxtpYlSXpfKt";
    std::string shareTextSymbols = "mUk6Z2EqatyliD93vOwWsFCRV8QMrbNH7YohKXSJTp4ABfcnG5LxgI1edPzju";

    // ---- network layer / NAT traversal ----

    // Device login in customer mode hashes "<word>_<password>" (ZIreRUV::SetDevPtlCustomerMode).
    std::string devLoginCustomerWord = "brindle";
    // DSS HLS server named in the stream description of a DSS live stream
    // (ZIreRUV::CDssChannel).
    std::string dssHlsServerHost = "hls.kivcloud.net";
    int dssHlsServerPort = 8080;
    // NAT server the SDK start hands to the peer-to-peer endpoint (the
    // service domain and the registration port given to KIV_Init).
    std::string natServerHost = "kivcloud.net";
    int natServerPort = 8765;
    // Peer-to-peer endpoint (CNetServerP2P::Init): a NAT server host equal to
    // the service domain is looked up with the server-address query at the
    // two query servers (UDP port, query text), then at the domain's own
    // address, or the fallback address when the domain does not resolve
    // (placeholders until the deployment's own addresses are set).
    std::string natServiceDomain = "kivcloud.net";
    std::string natQueryServerAddr1 = "203.0.113.41";
    std::string natQueryServerAddr2 = "203.0.113.42";
    int natQueryServerPort = 7999;
    std::string natQueryText = "1234567890ab";
    std::string natFallbackAddr = "203.0.113.43";
    // Relay (transport, TPS) server that the account server object sets up
    // after a cloud device list (endpoint 1); the relay links take host and
    // port from that set-up.
    std::string relayServerHost = "tps.kivcloud.net";
    int relayServerPort = 6604;

    // ---- devices and local discovery ----

    // Wi-Fi setup of new devices (CConfigAPDev): the two listeners on which a
    // device that joined the network announces itself (bind address and
    // ports), and the configuration server asked for such devices: its name,
    // the address used when the name does not resolve (a placeholder until the
    // deployment's own address is set), its UDP port and our local port.
    std::string wifiListenAddr = "0.0.0.0";
    int wifiUdpListenPort = 34571;
    int wifiTcpListenPort = 34565;
    std::string wifiCfgServerHost = "wificfg.kivcloud.net";
    std::string wifiCfgServerFallback = "203.0.113.10";
    int wifiCfgServerPort = 9009;
    int wifiCfgLocalPort = 14886;
    // Quick-config sender: destination of the length datagrams, the port of
    // the first-generation target (the gateway), the multicast port, the
    // address of the interface multicast leaves on ("" = the system's route)
    // and the one-byte scrambling base of the password in the multicast form
    // (must equal the devices' value).
    std::string quickCfgBroadcastAddr = "255.255.255.255";
    int quickCfgBroadcastPort = 8001;
    int quickCfgTargetPort = 8000;
    int quickCfgMulticastPort = 1234;
    std::string quickCfgMulticastIf = "";
    int quickCfgScrambleBase = 0x5A;
    // Device registry: the two name servers asked for a server's address over
    // UDP (QueryServerIP) and their port; the service domain resolved when
    // neither answers; its HLS and configuration hosts and the port given to
    // the server-address query after every device-list change.
    std::string nameServerAddr1 = "203.0.113.21";
    std::string nameServerAddr2 = "203.0.113.22";
    int nameServerPort = 7999;
    std::string serviceDomain = "kivcloud.net";
    std::string serviceHlsHost = "hls.kivcloud.net";
    std::string serviceConfigHost = "config.kivcloud.net";
    int serviceConfigPort = 8086;
    // The three demo devices written to a new remembered-password file
    // ("host:port" ids): server, ports and password (stored scrambled).
    std::string demoDeviceHost = "demo.kivcloud.net";
    int demoDevicePorts[3] = {34565, 34566, 34678};
    std::string demoDevicePassword = "123456";
    // LAN device search (CDevice::SearchDevices): where the request goes
    // (the limited broadcast and the devices' search port) and the local
    // port it is sent from.
    std::string lanSearchBroadcastAddr = "255.255.255.255";
    int lanSearchPort = 34569;
    int lanSearchLocalPort = 5008;
    // Device login: the device port used when the device list gives none,
    // and the user name used when it gives no user.
    int devDefaultTcpPort = 34567;
    std::string devDefaultUser = "admin";

    // ---- account and web services ----

    // Account servers the login screen hands the SDK when it selects cloud
    // mode (the info servers' host names joined by ';') and their port.
    std::string accountServerHosts = "as1.kivcloud.net;as2.kivcloud.net;as3.kivcloud.net";
    int accountServerPort = 15010;

    // Request signatures (the servers compute the same values): the secret
    // prefix and modulus of the square/album signer (14 lower-case letters and
    // digits), of the device-list/account signer (16 lower-case letters and
    // '_'), and the modulus of the ".rs" request signer.
    std::string signPrefix1 = "k7v2q9m4x1b8c3";
    int signModulus1 = 5;
    std::string signPrefix2 = "kiv_sign_account";
    int signModulus2 = 7;
    int signScrambleModulus = 6;
    // Time token of the web requests: 13-character key text and the position
    // of the 12 digest characters appended to it (0-20).
    std::string timeTokenKey = "brindletoken1";
    int timeTokenPos = 8;
    // Auth client (CACDataCenter / CAuthClient): the address text the data
    // centre starts from before the name servers are asked for
    // "AuthServerIP" (a placeholder until the deployment's own address is
    // set), the UDP port of server information and service keys, and the
    // port of device peer look-ups on the same host.
    std::string authServerAddr = "203.0.113.31";
    int authServerPort = 9000;
    int authPeerPort = 8777;
    // The account the SDK uses towards the cloud services until a cloud user
    // logs in (CACDataCenter): name and password. Never logged.
    std::string authDefaultUser = "wlk731";
    std::string authDefaultPassword = "kvb40731";
    // Product-verification service of the product-code check (a placeholder
    // until the deployment's own address is set) and its port.
    std::string productCheckHost = "203.0.113.60";
    int productCheckPort = 8080;
    // Web login of the account server object (5012): the four link prefixes
    // looked for in the reply, in this order: forum, mobile site, video
    // square, main site.
    std::string webLinkForumPrefix = "http://bbs.kivcloud.net";
    std::string webLinkMobilePrefix = "http://m.kivcloud.net";
    std::string webLinkSquarePrefix = "http://square.kivcloud.net";
    std::string webLinkMainPrefix = "http://www.kivcloud.net";
    // Client messages (CClientMessage): the log notice and the advertised
    // video come from the upgrade server's host (upgradeServerHost) on this
    // port.
    int clientMessageServerPort = 80;
    // The application's own version (its bundle's "CFBundleVersion"), filled
    // by the application at start; the notice's "NO_VideoFile" lists versions
    // that get no advertised video.
    std::string appBundleVersion = "";

    // ---- media ----

    // DSS transport-stream chunks marked scrambled (flags byte 183, high
    // nibble 0xE) carry their third packet XORed with this byte; it must
    // equal the devices' value (CDemuxer).
    int dssScrambleMask = 0x5A;
    // Square streams (CMyRtspClient): the RTSP port of the media server and
    // the port its stream address is asked again on every 20 s (keep-alive).
    int squareRtspPort = 554;
    int squareKeepAlivePort = 8088;

    // ---- cloud, status, upgrade, push ----

    // Cloud-storage access server (CSS): the host of its commands when the
    // caller names none, and the port when the caller gives none (0 or less).
    std::string cssServerHost = "css.kivcloud.net";
    int cssServerPort = 6605;
    // The application credential that the cloud file-storage server (CFS)
    // expects as "uuid" and "auth" of its commands. Never logged.
    std::string cfsCredential = "3c1f8b27e6d9a5f2";
    // Status servers of the device status checker (CDevStatusChecker): one
    // per service asked (peer-to-peer, relay, DSS media), each answering
    // "MSG_STATUS_MULTIQUERY_REQ" by HTTP POST. The DNS service of the
    // configuration server is serviceConfigHost / serviceConfigPort.
    std::string statusP2PServerHost = "p2p-status.kivcloud.net";
    int statusP2PServerPort = 7703;
    std::string statusTpsServerHost = "tps-status.kivcloud.net";
    int statusTpsServerPort = 7702;
    std::string statusDssServerHost = "dss-status.kivcloud.net";
    int statusDssServerPort = 7701;
    // Alarm push (CMpsClientV2, CAndroidAlarmClient, the alarm-centre
    // requests): the three domains whose device servers the DNS service
    // names (links, unlinks and alarm lists; alarm pictures; live alarms),
    // the push host named in log lines, the picture host written into alarm
    // records, and the ports of the alarm centre, the long poll and the
    // picture server.
    std::string pushServiceDomain = "pms.kivcloud.net";
    std::string alarmPicDomain = "pic.kivcloud.net";
    std::string alarmCenterDomain = "alc.kivcloud.net";
    std::string pushDefaultHost = "push.kivcloud.net";
    std::string alarmPicHost = "pic.kivcloud.net";
    int alarmCenterPort = 6602;
    int alarmPollPort = 6603;
    int alarmPicPort = 8082;
    // The push token the application hands to the push client when the
    // phone has none yet (the platform's text form of a 32-byte token).
    std::string pushPlaceholderToken =
        "<6272696e 646c652d 706c6163 65686f6c 6465722d 746f6b65 6e2d3030 30303030>";

    // ---- application pages ----

    // Web pages the account screens show: the company web site (the web site
    // screen and the about list), the product and forum web sites (the about
    // list; the forum also in the discovery tab's forum page) and the shop
    // page. Plain http addresses.
    std::string companySiteUrl = "http://www.kivcloud.net/";
    std::string productSiteUrl = "http://product.kivcloud.net/";
    std::string forumSiteUrl = "http://forum.kivcloud.net/";
    std::string shopUrl = "http://shop.kivcloud.net/";
    // The product verification service: its base address (http, or https
    // whose certificate is checked) and the PEM file of the CAs trusted for
    // it ("" the system's).
    std::string verificationSiteUrl = "http://m.kivcloud.net";
    std::string verificationCaFile;
    // The public host whose reachability tells whether the phone has a way to
    // the internet (the network check of the web pages).
    std::string internetProbeHost = "www.kivcloud.net";

    // ---- video square pages ----

    // The square's web site (http, no path): its start page
    // "/nativeApp.xhtm" and the comment page "/player/mobile/review.jsp" of
    // a live stream are under it.
    std::string squareSiteUrl = "http://square.kivcloud.net";
    // The texts that mark a square page's link as one to the forum or the
    // shop site: each site's host name without its top-level domain.
    std::string squareForumLinkText = "forum.kivcloud";
    std::string squareShopLinkText = "shop.kivcloud";
    // The product's store page, the link of a device share.
    std::string appStorePageUrl = "https://apps.apple.com/app/brindle/id1000000000";

    // ---- cloud albums ----

    // The album picture server: a record's "coverPic" or "imageUrl" path is
    // appended to it directly.
    std::string albumPictureServerUrl = "http://pic.kivcloud.net";

    // ---- WeChat public-platform interface (a socket's QR code) ----

    // Base addresses (https, no path) of the interface's API host and of the
    // host that serves QR pictures; the PEM file of the CAs trusted for both
    // ("" the system's); the public account's app id and app secret, which
    // the deployment provides (no built-in secret; never logged).
    std::string wechatApiUrl = "https://api.weixin.qq.com";
    std::string wechatPictureUrl = "https://mp.weixin.qq.com";
    std::string wechatCaFile;
    std::string wechatAppId;
    std::string wechatAppSecret;

    // ---- uploaded photos ----

    // The square service's picture base: the photo detail of an uploaded
    // photo shows this address followed directly by the photo's "imageUrl"
    // (the album's photo list itself uses albumPictureServerUrl).
    std::string squarePictureServerUrl = "http://square.kivcloud.net";

    // ---- social sharing (the share tool's registration) ----

    // The social-sharing client's application key; the WeChat application
    // id and secret; the QQ application id and key; the Weibo application key
    // and secret; and the host of the sharing service whose "/sina2/callback"
    // is Weibo's redirect address. Secrets and keys are never logged or shown.
    std::string shareClientAppKey = "5b1c9e07a3d2";
    std::string wechatShareAppId = "wx5f3a9c1e0b7d2468";
    std::string wechatShareAppSecret = "3e9b1c7a5d2f48e6b0a9c3d1e7f5b2a4";
    std::string qqShareAppId = "1104738291";
    std::string qqShareAppKey = "Kv7Qm2Xp9Lc4Rt8B";
    std::string weiboShareAppKey = "2736491058";
    std::string weiboShareAppSecret = "8c2e4a6f0b1d3e5a7c9f1b3d5e7a9c2e";
    std::string shareRedirectHost = "share.kivcloud.net";
};

// The process-wide settings object.
SDeploySettings& DeploySettings();
