// JSON binding objects.
//
// A tree of JObject objects mirrors the shape of a device configuration: a
// record holds one member object per key it knows. Parse() turns the device's
// text into a cJSON tree and binds every object of the record to its node;
// getters read the bound node on every call, setters write into it, and
// ToString() prints the bound part of the tree. Values are never copied out:
// everything the record does not declare (other keys, their order, the kind
// of each value) stays as the device sent it and goes back unchanged.
//
// Usage:
//     Camera_Param cfg(nullptr, "Camera.Param");
//     cfg.Parse(replyText);                 // binds to reply["Camera.Param"]
//     int flip = cfg.PictureFlip.Value();
//     cfg.PictureFlip.SetHexValue(1);
//     send(cfg.ToString());                 // the object, changed in place
//
// Ownership: the object on which Parse() was called owns the tree; every
// other object only points into it. A new Parse() frees the old tree and
// rebinds everything below, so nothing keeps pointing into a freed tree.
// Array objects own the elements they make; a record's members are plain
// class members. Objects are used by one thread at a time.
#pragma once

#include <cjson/cJSON.h>

#include <unordered_set>
#include <vector>

#include "sdk/runtime/XMSG.h"

class JObject {
public:
    // Appends itself to the parent's member list when a parent is given.
    // A null name is taken as empty.
    explicit JObject(JObject* parent = nullptr, const char* name = nullptr);
    virtual ~JObject();

    JObject(const JObject&) = delete;
    JObject& operator=(const JObject&) = delete;

    // Logs the text (secret values masked), drops the previous tree and
    // binding, parses the text and binds. A named object binds to the
    // top-level member of its name; an unnamed object binds to the root and
    // its members to the root's members. 0 on success, -1 when the text does
    // not parse or (named) holds no member of that name.
    virtual int Parse(const char* text);
    // index -1: bind to the child of node whose key is this object's name
    // (ASCII case ignored); index >= 0: bind to that item of an array node.
    // -1 when there is no such node (the object and all below end unbound).
    virtual int Bind(cJSON* node, int index);
    virtual void SetStrValue(const char* text);
    virtual void SetIntValue(int v);
    virtual void SetBoolValue(int v);
    // Unbinds everything below and frees the tree made by this object's own
    // Parse (arrays also delete their elements).
    virtual void Clear();
    // Arrays make one element per item of their JSON array; others return null.
    virtual JObject* NewElement();

    // Replaces the key (and, for top-level objects, the configuration name).
    void SetName(const char* name);

    // The bound node as text ("" when unbound); for a record its formatted
    // JSON. Valid until the next ToString() on this object.
    const char* ToString();
    int ToInt();
    bool ToBool();

    // True while bound to a node.
    bool IsBound() const { return _pJSData != nullptr; }

    // The JSON key this object binds to inside its parent's node; for a
    // top-level object, the configuration name of its read and write requests.
    SZString name;

protected:
    // Drops this object's binding and that of everything below it; arrays
    // delete the elements of their last binding.
    void Unbind();
    // Binds to target itself (steps after finding it); -1 for null.
    int BindNode(cJSON* target);
    // Deletes the elements of the last array binding (arrays only).
    virtual void DropElements() {}

    cJSON* _pJSData = nullptr;     // bound node, borrowed
    cJSON* _pRoot = nullptr;       // tree of this object's own Parse, owned
    std::vector<JObject*> _items;  // members, then elements; owns none
    SZString _sJsonReslt;

private:
    JObject* _pParent = nullptr;  // to leave its list when destroyed first
};

// A JSON number.
class JIntObj : public JObject {
public:
    explicit JIntObj(JObject* parent = nullptr, const char* name = nullptr) : JObject(parent, name) {}
    int Value() { return ToInt(); }
    virtual void SetValue(int v);
};

// A JSON string.
class JStrObj : public JObject {
public:
    explicit JStrObj(JObject* parent = nullptr, const char* name = nullptr) : JObject(parent, name) {}
    // Valid until the next Value() or SetValue() on this member.
    const char* Value();
    virtual void SetValue(const char* text);

protected:
    SZString _sValue;
};

// A JSON string holding "0x" and hexadecimal digits.
class JIntHex : public JStrObj {
public:
    explicit JIntHex(JObject* parent = nullptr, const char* name = nullptr) : JStrObj(parent, name) {}
    // The 32-bit pattern of the digits after a lower-case "0x"; 0 for any
    // other text. JStrObj::Value() gives the text itself.
    int Value();
    // Stores "0x%x" of the unsigned pattern (10 -> "0xa", -1 -> "0xffffffff").
    virtual void SetHexValue(int v);
    void SetIntValue(int v) override { SetHexValue(v); }
    void SetBoolValue(int v) override { SetHexValue(v); }
};

// JSON true / false.
class JBoolObj : public JObject {
public:
    explicit JBoolObj(JObject* parent = nullptr, const char* name = nullptr) : JObject(parent, name) {}
    bool Value() { return ToBool(); }
    virtual void SetValue(int v);
};

// A JSON array: one element of T per item, made and bound at each binding.
// T is built with its default constructor (no parent, its default name).
template <class T>
class JObjArray : public JObject {
public:
    explicit JObjArray(JObject* parent = nullptr, const char* name = nullptr) : JObject(parent, name) {}
    ~JObjArray() override { DropElements(); }

    int GetCount() const { return static_cast<int>(_arrayItems.size()); }
    // Element i (item i of the bound array), null when out of range.
    T* GetAt(int i) const { return i >= 0 && i < GetCount() ? _arrayItems[static_cast<size_t>(i)] : nullptr; }

    void Clear() override {
        DropElements();
        JObject::Clear();
    }
    JObject* NewElement() override {
        T* e = new T();
        _arrayItems.push_back(e);
        return e;
    }

protected:
    void DropElements() override {
        if (_arrayItems.empty()) return;
        std::unordered_set<const JObject*> made(_arrayItems.begin(), _arrayItems.end());
        std::erase_if(_items, [&made](JObject* o) { return made.count(o) != 0; });
        for (T* e : _arrayItems) delete e;
        _arrayItems.clear();
    }

private:
    std::vector<T*> _arrayItems;
};

// Member declarations whose JSON key is the member's own name.
#define J_INT(key) \
    JIntObj key {  \
        this, #key \
    }
#define J_STR(key) \
    JStrObj key {  \
        this, #key \
    }
#define J_HEX(key) \
    JIntHex key {  \
        this, #key \
    }
#define J_BOOL(key) \
    JBoolObj key {  \
        this, #key  \
    }
