/*
 * Holds the touch plumbing for touches, responders and views, and the dispatcher that routes each
 * window's touch events. dispatch hit-tests a touch once when it begins and attaches the usable
 * recognisers of the hit view and its ancestors; recognisers get their touches phase by phase
 * before views get theirs. View deliveries that a recogniser wants delayed are parked in held_ and
 * retried by flushHeld after each decision. requestRecognition settles conflicts: rivals that
 * cannot run together fail, failure requirements defer a transition in pending_, and a winner may
 * cancel its touches in views.
 */
#include "platform/ui/EventDispatcher.hpp"

#include "platform/ui/View.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>

namespace platform {

// MARK: touches and events

View* Touch::view() const { return view_.lock().get(); }

// A null view gets the window location unchanged; otherwise the window point is converted into the
// view's space.
Point Touch::locationIn(const View* v) const { return v ? v->convertPointFrom(location_, window_) : location_; }
Point Touch::previousLocationIn(const View* v) const {
    return v ? v->convertPointFrom(previous_, window_) : previous_;
}

void TouchEvent::addTouch(const TouchPtr& t) {
    // A touch added twice is kept once.
    if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
}

TouchSet TouchEvent::touchesFor(const View* v) const {
    TouchSet out;
    for (auto& t : touches_)
        if (t->view() == v) out.push_back(t);
    return out;
}

TouchSet TouchEvent::touchesFor(const GestureRecognizer* g) const {
    TouchSet out;
    for (auto& t : touches_)
        for (auto& w : t->gestureRecognizers())
            if (w.lock().get() == g) out.push_back(t);
    return out;
}

std::vector<Touch> TouchEvent::coalescedTouches(const Touch& touch) const {
    auto it = coalesced_.find(touch.id());
    // With no coalesced samples for this touch id, the touch itself is the only sample.
    if (it == coalesced_.end() || it->second.empty()) return {touch};
    return it->second;
}

// MARK: window and responder

void Window::sendEvent(TouchEvent& event) { eventDispatcher().dispatch(event); }

EventDispatcher& Window::eventDispatcher() {
    // Made on first use and kept by the window from then on.
    if (!dispatcher_) dispatcher_ = std::make_shared<EventDispatcher>(*this);
    return *dispatcher_;
}

View* Window::firstResponder() const {
    auto p = firstResponder_.lock();
    if (!p) return nullptr;
    View* v = static_cast<View*>(p.get());
    // A responder that has moved to another window or left this one is reported as null.
    return v->window() == this ? v : nullptr;
}

void Window::sendText(const std::string& text) {
    if (View* r = firstResponder()) r->insertText(text);
}

void Window::sendKeyCommand(KeyCommand command) {
    if (View* r = firstResponder()) r->handleKeyCommand(command);
}

bool View::becomeFirstResponder() {
    Window* w = window();
    if (!w || !canBecomeFirstResponder() || hidden_) return false;
    View* current = w->firstResponder();
    if (current == this) return true;
    // If the current responder refuses to resign, this view does not take over.
    if (current && !current->resignFirstResponder()) return false;
    w->firstResponder_ = weak_from_this();
    didBecomeFirstResponder();
    return true;
}

bool View::resignFirstResponder() {
    Window* w = window();
    // Resigning when not first responder, or outside a window, succeeds without asking.
    if (!w || w->firstResponder() != this) return true;
    if (!canResignFirstResponder()) return false;
    w->firstResponder_.reset();
    didResignFirstResponder();
    return true;
}

bool View::isFirstResponder() const {
    Window* w = window();
    return w && w->firstResponder() == this;
}

bool View::endEditing(bool force) {
    Window* w = window();
    View* r = w ? w->firstResponder() : nullptr;
    if (!r || !r->isDescendant(this)) return true;
    // Forcing skips canResignFirstResponder but still runs didResignFirstResponder.
    if (force) {
        w->firstResponder_.reset();
        r->didResignFirstResponder();
        return true;
    }
    return r->resignFirstResponder();
}

void View::touchesBegan(const TouchSet& t, const TouchEvent& e) {
    // Unhandled touch calls climb the superview chain and stop at the top.
    if (superview_) superview_->touchesBegan(t, e);
}
void View::touchesMoved(const TouchSet& t, const TouchEvent& e) {
    if (superview_) superview_->touchesMoved(t, e);
}
void View::touchesEnded(const TouchSet& t, const TouchEvent& e) {
    if (superview_) superview_->touchesEnded(t, e);
}
void View::touchesCancelled(const TouchSet& t, const TouchEvent& e) {
    if (superview_) superview_->touchesCancelled(t, e);
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    if (!g || g->view_ == this) return;
    // A recogniser belongs to one view: moving it first detaches it from the old one, which
    // cancels it if running and resets it.
    if (g->view_) g->view_->removeGestureRecognizer(g.get());
    g->view_ = this;
    gestureRecognizers_.push_back(g);
}

void View::removeGestureRecognizer(const GestureRecognizer* g) {
    auto it = std::find_if(gestureRecognizers_.begin(), gestureRecognizers_.end(), [&](auto& p) { return p.get() == g; });
    if (it == gestureRecognizers_.end()) return;
    // Keeps the recogniser alive after erase while it is cancelled and reset.
    auto keep = *it;
    gestureRecognizers_.erase(it);
    if (keep->state_ == GestureRecognizerState::began || keep->state_ == GestureRecognizerState::changed)
        keep->applyState(GestureRecognizerState::cancelled);
    keep->view_ = nullptr;
    keep->resetState();
}

// MARK: dispatch

std::vector<GestureRecognizerPtr> EventDispatcher::engagedRecognizers() const {
    std::vector<GestureRecognizerPtr> out;
    for (auto& w : engaged_)
        if (auto g = w.lock()) out.push_back(g);
    return out;
}

void EventDispatcher::dispatch(TouchEvent& event) {
    // A copy, so held deliveries and recognition decisions made later in this dispatch all see the
    // same event.
    lastEvent_ = std::make_shared<TouchEvent>(event);
    auto keepWindow = window_.shared();

    // New touches: find their view and the recognisers that will see them.
    for (auto& t : event.allTouches()) {
        // Only a began phase of a touch not yet live is hit-tested, so a repeated began does not
        // register it twice.
        if (t->phase() != TouchPhase::began || std::find(live_.begin(), live_.end(), t) != live_.end()) continue;
        live_.push_back(t);
        // Layout is settled first so hit testing uses current frames.
        window_.layoutIfNeeded();
        View* hit = window_.hitTest(t->windowLocation());
        if (hit) {
            // A view that takes one touch at a time ignores the others while it has one.
            bool busy = !hit->isMultipleTouchEnabled() && std::any_of(live_.begin(), live_.end(), [&](auto& o) {
                return o != t && o->view() == hit && !o->finishedForView_;
            });
            t->view_ = std::static_pointer_cast<View>(hit->shared());
            if (busy) t->finishedForView_ = true;
        }
        for (View* v = hit; v; v = v->superview()) {
            for (auto& g : std::vector<GestureRecognizerPtr>(v->gestureRecognizers())) {
                if (!g->isEnabled()) continue;
                auto s = g->state();
                // Recognisers that ended, cancelled or failed wait for their reset and take no new
                // touches.
                if (s != GestureRecognizerState::possible && s != GestureRecognizerState::began &&
                    s != GestureRecognizerState::changed)
                    continue;
                if (auto d = g->delegate(); d && !d->gestureRecognizerShouldReceiveTouch(*g, *t)) continue;
                t->recognizers_.push_back(g);
                // engaged_ holds weak references; the search keeps each recogniser listed once.
                bool known = std::any_of(engaged_.begin(), engaged_.end(), [&](auto& w) { return w.lock() == g; });
                if (!known) engaged_.push_back(g);
            }
        }
    }

    // Recognisers first, each with its own touches of this event, phase by phase.
    for (auto& g : engagedRecognizers()) {
        TouchSet mine = event.touchesFor(g.get());
        for (TouchPhase phase : {TouchPhase::began, TouchPhase::moved, TouchPhase::ended, TouchPhase::cancelled}) {
            TouchSet part;
            for (auto& t : mine)
                if (t->phase() == phase) part.push_back(t);
            // A recogniser detached from its view during an earlier delivery gets nothing further.
            if (!part.empty() && g->view()) g->deliver(phase, part, *lastEvent_);
        }
    }

    // Then the views.
    for (auto& t : event.allTouches()) {
        if (t->phase() == TouchPhase::stationary) continue;
        if (t->cancelledForView_ || t->finishedForView_) continue;
        // Once a touch has a queued phase its later phases queue behind it, keeping began, moved
        // and ended in order for the view.
        bool queued = std::any_of(held_.begin(), held_.end(), [&](auto& h) { return h.touch == t; });
        if (queued || isHeld(*t, t->phase())) {
            held_.push_back({t, t->phase()});
            continue;
        }
        deliverToView(t, t->phase(), *lastEvent_);
    }
    // Retries parked deliveries in case a recogniser decided during this event, then drops
    // finished touches.
    flushHeld();
    cleanUp();
}

bool EventDispatcher::isHeld(const Touch& t, TouchPhase phase) const {
    for (auto& w : t.recognizers_) {
        auto g = w.lock();
        if (!g || g->state() != GestureRecognizerState::possible || !g->isEnabled()) continue;
        // delaysTouchesBegan parks every phase until began has reached the view;
        // delaysTouchesEnded parks only the end, and only while a transition waits in pending_.
        if (g->delaysTouchesBegan() && !t.beganDelivered_) return true;
        if (g->delaysTouchesEnded() && (phase == TouchPhase::ended) && g->pending_) return true;
    }
    return false;
}

void EventDispatcher::deliverToView(const TouchPtr& t, TouchPhase phase, const TouchEvent& event) {
    auto view = t->view_.lock();
    if (!view || t->finishedForView_ || t->cancelledForView_) return;
    TouchSet one{t};
    switch (phase) {
    case TouchPhase::began:
        t->beganDelivered_ = true;
        view->touchesBegan(one, event);
        break;
    case TouchPhase::moved: view->touchesMoved(one, event); break;
    case TouchPhase::ended:
        // The touch is marked finished before the view call, so work done inside the handler
        // already sees it as done.
        t->finishedForView_ = true;
        view->touchesEnded(one, event);
        break;
    case TouchPhase::cancelled:
        t->finishedForView_ = true;
        view->touchesCancelled(one, event);
        break;
    case TouchPhase::stationary: break;
    }
}

void EventDispatcher::flushHeld() {
    if (held_.empty() || !lastEvent_) return;
    auto event = lastEvent_;
    std::vector<Held> keep;
    std::vector<TouchPtr> blocked;
    for (auto& h : std::vector<Held>(held_)) {
        // Once a touch has a blocked entry, its later entries stay blocked too, so a held ended
        // cannot overtake a held began.
        bool stillBlocked = std::find(blocked.begin(), blocked.end(), h.touch) != blocked.end();
        // Queued phases of touches cancelled or finished meanwhile are dropped.
        if (h.touch->cancelledForView_ || h.touch->finishedForView_) continue;
        if (stillBlocked || isHeld(*h.touch, h.phase)) {
            blocked.push_back(h.touch);
            keep.push_back(h);
            continue;
        }
        deliverToView(h.touch, h.phase, *event);
    }
    held_ = std::move(keep);
}

void EventDispatcher::cleanUp() {
    live_.erase(std::remove_if(live_.begin(), live_.end(),
                               [](auto& t) {
                                   return t->phase() == TouchPhase::ended || t->phase() == TouchPhase::cancelled;
                               }),
                live_.end());
    for (auto& g : engagedRecognizers()) {
        g->touches_.erase(std::remove_if(g->touches_.begin(), g->touches_.end(),
                                         [](auto& t) {
                                             return t->phase() == TouchPhase::ended ||
                                                    t->phase() == TouchPhase::cancelled;
                                         }),
                          g->touches_.end());
        auto s = g->state();
        bool terminal = s == GestureRecognizerState::ended || s == GestureRecognizerState::cancelled ||
                        s == GestureRecognizerState::failed;
        // A recogniser resets only when its last touch is gone and it reached a terminal state;
        // until then it cannot start again on the same touches.
        if (g->touches_.empty() && terminal) g->resetState();
    }
    engaged_.erase(std::remove_if(engaged_.begin(), engaged_.end(),
                                  [](auto& w) {
                                      auto g = w.lock();
                                      // Destroyed recognisers and those whose engaged flag is off
                                      // leave the list.
                                      return !g || !g->engaged_;
                                  }),
                   engaged_.end());
}

void EventDispatcher::requestRecognition(GestureRecognizer& g, GestureRecognizerState s) {
    // Keeps the recogniser alive through the callbacks below, which may detach it.
    auto self = g.shared_from_this();
    auto others = engagedRecognizers();
    // Another gesture is already running and may not share the touches: this one loses.
    for (auto& o : others) {
        if (o.get() == &g) continue;
        auto os = o->state();
        bool running = os == GestureRecognizerState::began || os == GestureRecognizerState::changed;
        // Example: a pan already changing that cannot run alongside a pinch makes the pinch fail
        // here, before shouldBegin is asked.
        if (running && !g.canRecognizeSimultaneously(*o)) {
            g.applyState(GestureRecognizerState::failed);
            recognizerDidFail(g);
            return;
        }
    }
    if (!g.shouldBegin()) {
        g.applyState(GestureRecognizerState::failed);
        recognizerDidFail(g);
        return;
    }
    // Wait for undecided recognisers this one requires to fail.
    for (auto& w : g.requiredToFail_) {
        auto o = w.lock();
        // Only a required recogniser still engaged and undecided makes this one wait; pending_
        // keeps the wanted state for recognizerDidFail to replay.
        if (o && o->engaged_ && o->state() == GestureRecognizerState::possible) {
            g.pending_ = s;
            return;
        }
    }
    g.pending_.reset();
    g.applyState(s);
    // Undecided rivals fail; so does whatever waited for this one to fail.
    for (auto& o : others) {
        if (o.get() == &g || o->state() != GestureRecognizerState::possible) continue;
        if (o->requiresFailureOf(g) || !g.canRecognizeSimultaneously(*o)) {
            o->pending_.reset();
            o->applyState(GestureRecognizerState::failed);
            recognizerDidFail(*o);
        }
    }
    // Views get touchesCancelled before the gesture's actions run.
    if (g.cancelsTouchesInView()) cancelTouchesInViews(g);
    g.performActions();
    // A decided recogniser may release deliveries it had parked.
    flushHeld();
}

void EventDispatcher::recognizerDidFail(GestureRecognizer& failed) {
    // Recognisers waiting on this failure may go ahead now.
    for (auto& o : engagedRecognizers()) {
        if (!o->pending_ || !o->requiresFailureOf(failed)) continue;
        auto s = *o->pending_;
        o->pending_.reset();
        // Replaying may recurse, since the replayed request can fail other recognisers in turn.
        requestRecognition(*o, s);
    }
    flushHeld();
    // A failed recogniser with fingers still down keeps its failed state until cleanUp resets it.
    if (failed.touches_.empty()) failed.resetState();
}

void EventDispatcher::cancelTouchesInViews(GestureRecognizer& g) {
    // Called outside a dispatch, views receive an empty event.
    auto event = lastEvent_ ? lastEvent_ : std::make_shared<TouchEvent>();
    for (auto& t : TouchSet(g.touches_)) {
        if (t->cancelledForView_) continue;
        held_.erase(std::remove_if(held_.begin(), held_.end(), [&](auto& h) { return h.touch == t; }), held_.end());
        // Only touches whose began reached the view and which have not finished get
        // touchesCancelled; the others are just marked so they never reach the view.
        bool wasDelivered = t->beganDelivered_ && !t->finishedForView_;
        t->cancelledForView_ = true;
        if (!wasDelivered) continue;
        t->finishedForView_ = true;
        if (auto v = t->view_.lock()) v->touchesCancelled(TouchSet{t}, *event);
    }
}

} // namespace platform
