// The XML parse of workbook parts over expat, with namespace prefixes resolved so
// that any prefix a writer chose is accepted, and with document type declarations
// refused, so that no entity is ever expanded. Prefixes are resolved here rather than
// by expat's namespace mode, which costs a third of the parse of a large sheet; only
// the namespaces of workbook parts are told apart.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rukal {

// The namespaces of workbook parts, transitional and strict.
enum class XmlNs { Other, Main, Relationships, PackageRelationships };

class XmlReader;

// The attributes of an element.
class XmlAttributes {
 public:
  XmlAttributes(const char** raw, const XmlReader& reader) : raw_(raw), reader_(reader) {}
  // The value of the attribute with the local name in the namespace (Other: an
  // attribute without prefix), or null.
  const char* get(std::string_view local, XmlNs ns = XmlNs::Other) const;
  // The values of the unprefixed attributes of one-letter names, for the cells of a
  // sheet, whose r, s and t attributes are read millions of times: out[c - 'a'].
  void letters(const char* out[26]) const;

 private:
  const char** raw_;
  const XmlReader& reader_;
};

// What a part's reader does with elements and text.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // An element begins.
  virtual void start(XmlNs ns, std::string_view local, const XmlAttributes& attrs) = 0;
  // An element ends.
  virtual void end(XmlNs ns, std::string_view local) = 0;
  // Character data inside the current element.
  virtual void text(std::string_view) {}
};

class XmlReader {
 public:
  // A reader for one part, named in error texts; without `wantText` the handler is
  // told of no character data, which makes a pass over the structure faster.
  XmlReader(XmlHandler& handler, std::string part, bool wantText = true);
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // Parses the next piece of the part (final: the last one); malformed XML raises a
  // WorkbookFault naming the part and the line, and so does a fault of the handler.
  void feed(const char* data, size_t n, bool final);

  // A buffer of n bytes inside the parser, to be filled and handed to parseBuffer,
  // which saves a copy of every byte of a large part.
  char* buffer(size_t n);
  // Parses the first n bytes of the buffer, like feed().
  void parseBuffer(size_t n, bool final);

  // The namespace that a prefix ("" for the default one) stands for where the parse is.
  XmlNs lookup(std::string_view prefix) const;

  // Splits a qualified name ("x:c") into its namespace and local name; an attribute
  // without prefix has no namespace.
  XmlNs resolve(const char* name, std::string_view& local, bool attribute) const;

 private:
  static void onStart(void* self, const char* name, const char** attrs);
  static void onEnd(void* self, const char* name);
  static void onText(void* self, const char* s, int len);
  static void onDoctype(void* self, const char*, const char*, const char*, int);
  template <typename F>
  void guarded(F&& f);
  [[noreturn]] void failed();

  struct Binding {
    std::string prefix;
    XmlNs ns;
    int depth;  // the element that declared it
  };
  struct Parser;
  std::unique_ptr<Parser> parser_;
  XmlHandler& handler_;
  std::string part_;
  bool doctype_ = false;
  std::string fault_;
  // The default namespace, looked up for nearly every element, kept at hand.
  void rebind();
  std::vector<Binding> bindings_;
  XmlNs defaultNs_ = XmlNs::Other;
  int depth_ = 0;
  // Bytes parsed since the handler was last told of anything: expat holds a tag, a
  // comment or a declaration whole until it ends, so one that grows past a bound is
  // refused rather than held.
  void counted(size_t n);
  bool event_ = false;
  size_t sinceEvent_ = 0;
};

}  // namespace rukal
