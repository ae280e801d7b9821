#include "runtime/form/subclass.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mv {
namespace {

struct Handler {
  const void* key = nullptr;
  SubclassHandler handle;
  bool removed = false;  // taken out while a message was on its way through the chain
};

struct Chain {
  WNDPROC own = nullptr;                           // the window's own procedure
  std::vector<std::shared_ptr<Handler>> handlers;  // oldest first
};

std::unordered_map<HWND, Chain>& Chains() {
  static std::unordered_map<HWND, Chain> chains;
  return chains;
}

LRESULT CALLBACK ChainProc(HWND window, UINT msg, WPARAM wp, LPARAM lp);

bool OursInForce(HWND window) {
  return GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&ChainProc);
}

// Ends the chain of a window that is going away: its handlers stop, its own procedure is back.
WNDPROC Dissolve(HWND window) {
  auto it = Chains().find(window);
  if (it == Chains().end()) return nullptr;
  WNDPROC own = it->second.own;
  for (auto& handler : it->second.handlers) handler->removed = true;
  Chains().erase(it);
  if (OursInForce(window)) SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
  return own;
}

LRESULT CALLBACK ChainProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  auto it = Chains().find(window);
  if (it == Chains().end()) return DefWindowProcW(window, msg, wp, lp);
  // A handler may add or take out handlers, or destroy the window: the ones this message
  // goes through stay alive until it is through.
  const std::vector<std::shared_ptr<Handler>> handlers = it->second.handlers;
  WNDPROC own = it->second.own;
  if (msg == WM_NCDESTROY) {
    for (auto h = handlers.rbegin(); h != handlers.rend(); ++h) {
      LRESULT ignored = 0;
      if (!(*h)->removed) (*h)->handle(window, msg, wp, lp, &ignored);
    }
    Dissolve(window);
    return CallWindowProcW(own, window, msg, wp, lp);
  }
  for (auto h = handlers.rbegin(); h != handlers.rend(); ++h) {
    if ((*h)->removed) continue;
    LRESULT result = 0;
    if ((*h)->handle(window, msg, wp, lp, &result)) return result;
  }
  return CallWindowProcW(own, window, msg, wp, lp);
}

}  // namespace

bool AddSubclass(HWND window, const void* key, SubclassHandler handler) {
  if (!IsWindow(window) || !handler) return false;
  auto made = std::make_shared<Handler>();
  made->key = key;
  made->handle = std::move(handler);
  auto it = Chains().find(window);
  if (it != Chains().end()) {
    auto& handlers = it->second.handlers;
    for (auto& h : handlers) {
      if (h->key == key && !h->removed) {
        h->removed = true;
        h = made;
        return true;
      }
    }
    handlers.push_back(std::move(made));
    return true;
  }
  // Recorded before the procedure is replaced: replacing it may already deliver a message.
  Chain& chain = Chains()[window];
  chain.own = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
  chain.handlers.push_back(std::move(made));
  SetLastError(0);
  LONG_PTR was = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ChainProc));
  if (was == 0 && GetLastError() != 0) {
    auto failed = Chains().find(window);
    for (auto& h : failed->second.handlers) h->removed = true;
    Chains().erase(failed);
    return false;
  }
  return true;
}

void RemoveSubclass(HWND window, const void* key) {
  auto it = Chains().find(window);
  if (it == Chains().end()) return;
  auto& handlers = it->second.handlers;
  for (auto& h : handlers) {
    if (h->key == key) h->removed = true;
  }
  handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                [](const std::shared_ptr<Handler>& h) { return h->removed; }),
                 handlers.end());
  // With a procedure of someone else's on top of ours, ours stays to pass messages on.
  if (handlers.empty() && OursInForce(window)) Dissolve(window);
}

bool IsSubclassed(HWND window, const void* key) {
  auto it = Chains().find(window);
  if (it == Chains().end()) return false;
  for (const auto& h : it->second.handlers) {
    if (h->key == key && !h->removed) return true;
  }
  return false;
}

}  // namespace mv
