#include "sdk/runtime/JObject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XLog.h"

JObject::JObject(JObject* parent, const char* name) : name(name), _sJsonReslt(""), _pParent(parent) {
    if (parent) parent->_items.push_back(this);
}

JObject::~JObject() {
    if (_pParent) std::erase(_pParent->_items, this);
    // Members that outlive their record forget it and the tree that goes now.
    for (JObject* o : _items) {
        if (o->_pParent != this) continue;
        o->_pParent = nullptr;
        o->Unbind();
    }
    if (_pRoot) cJSON_Delete(_pRoot);
}

void JObject::SetName(const char* n) {
    name = n;
}

int JObject::Parse(const char* text) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "----------JSON---------\n%s----------END---------\n",
         JsonMaskSecrets(text).c_str());
    // Parse first: the text may lie inside the tree about to be freed.
    cJSON* root = text ? cJSON_Parse(text) : nullptr;
    Clear();
    Unbind();
    _pRoot = root;
    if (name.c_str()[0] != '\0') return Bind(_pRoot, -1);
    _pJSData = _pRoot;
    if (!_pRoot) return -1;
    for (size_t i = 0; i < _items.size(); ++i) _items[i]->Bind(_pRoot, -1);
    return 0;
}

int JObject::Bind(cJSON* node, int index) {
    cJSON* target = nullptr;
    if (node && index < 0 && cJSON_IsObject(node))
        target = cJSON_GetObjectItem(node, name.c_str());
    else if (node && index >= 0 && cJSON_IsArray(node))
        target = cJSON_GetArrayItem(node, index);
    return BindNode(target);
}

int JObject::BindNode(cJSON* target) {
    Unbind();
    _pJSData = target;
    if (!target) return -1;
    if (cJSON_IsArray(target)) {
        // Each element takes the item it was made for (bound directly, which
        // is Bind(target, i) without walking the list again).
        for (cJSON* item = target->child; item; item = item->next) {
            JObject* e = NewElement();
            if (!e) continue;
            _items.push_back(e);
            e->BindNode(item);
        }
    } else if (cJSON_IsObject(target)) {
        for (size_t i = 0; i < _items.size(); ++i) _items[i]->Bind(target, -1);
    }
    return 0;
}

void JObject::Unbind() {
    _pJSData = nullptr;
    DropElements();
    for (JObject* o : _items) o->Unbind();
}

void JObject::SetStrValue(const char* text) {
    JsonSetNodeStr(_pJSData, text);
}

void JObject::SetIntValue(int v) {
    JsonSetNodeInt(_pJSData, v);
}

void JObject::SetBoolValue(int v) {
    JsonSetNodeInt(_pJSData, v);
}

void JObject::Clear() {
    if (!_pRoot) return;
    // Whatever is bound may point into the tree: unbind before freeing it.
    Unbind();
    cJSON_Delete(_pRoot);
    _pRoot = nullptr;
}

JObject* JObject::NewElement() {
    return nullptr;
}

const char* JObject::ToString() {
    _sJsonReslt = JsonToStr(_pJSData, "");
    return _sJsonReslt.c_str();
}

int JObject::ToInt() {
    return JsonToInt(_pJSData, 0);
}

bool JObject::ToBool() {
    return JsonToBool(_pJSData, false);
}

void JIntObj::SetValue(int v) {
    JsonSetNodeInt(_pJSData, v);
}

const char* JStrObj::Value() {
    _sValue = JsonToStr(_pJSData, "");
    return _sValue.c_str();
}

void JStrObj::SetValue(const char* text) {
    _sValue = text;  // copies first, so text may be our own Value()
    if (text) JsonSetNodeStr(_pJSData, _sValue.c_str());
}

int JIntHex::Value() {
    const char* text = JStrObj::Value();
    return text[0] == '0' && text[1] == 'x' ? JsonTextToInt(text) : 0;
}

void JIntHex::SetHexValue(int v) {
    char text[32];
    snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(v));
    SetValue(text);
}

void JBoolObj::SetValue(int v) {
    JsonSetNodeInt(_pJSData, v);
}
