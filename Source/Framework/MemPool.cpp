#include "MemPool.h"

#include <pthread.h>

#include <cstdio>

namespace {

pthread_key_t  threadPoolKey;
pthread_once_t threadPoolKeyFlag = PTHREAD_ONCE_INIT;

// Runs at the end of a thread that still has a pool bound.
void destroyThreadPoolKey(void* value) {
    std::fputs("WARNING: cleaning up thread-bound MemPool instance.\n", stderr);
    if (value != nullptr) delete static_cast<MemPool*>(value);
}

void initThreadPoolKey() {
    pthread_key_create(&threadPoolKey, destroyThreadPoolKey);
}

void ensureKey() {
    pthread_once(&threadPoolKeyFlag, initThreadPoolKey);
}

} // namespace

MemLink::MemLink(MemRef* ref_, MemLink* prev_, MemLink* next_)
    : prev(prev_), next(next_), ref(ref_) {
    if (prev != nullptr) prev->next = this;
    if (next != nullptr) next->prev = this;
}

MemLink::~MemLink() {
    if (prev != nullptr) prev->next = next;
    if (next != nullptr) next->prev = prev;
}

MemPool::~MemPool() {
    clear();
}

void MemPool::clear() {
    // Re-read head after every deletion: one destructor may take others with it (a matrix and
    // its element handles), and those leave the list by themselves.
    while (head != nullptr)
        delete head->ref;
}

MemLink* MemPool::add(MemRef* ref) {
    MemLink* link = new MemLink(ref, tail, nullptr);
    tail          = link;
    if (head == nullptr) head = link;
    ++_size;
    return link;
}

void MemPool::remove(MemLink* link) {
    if (link == tail) tail = link->prev;
    if (link == head) head = link->next;
    delete link;
    --_size;
}

int MemPool::allocation() {
    int count = 0;
    for (const MemLink* l = head; l != nullptr; l = l->next)
        ++count;
    return 24 * count;
}

MemPool* MemPool::setCurrent() {
    ensureKey();
    auto* previous = static_cast<MemPool*>(pthread_getspecific(threadPoolKey));
    pthread_setspecific(threadPoolKey, this);
    return previous;
}

void MemPool::clearCurrent(MemPool* previous) {
    ensureKey();
    pthread_setspecific(threadPoolKey, previous);
}

MemPool* MemPool::getCurrent() {
    ensureKey();
    auto* current = static_cast<MemPool*>(pthread_getspecific(threadPoolKey));
    if (current == nullptr) {
        current = new MemPool;
        pthread_setspecific(threadPoolKey, current);
    }
    return current;
}

MemRef::MemRef(MemPool* pool_)
    : link(nullptr), pool(pool_ != nullptr ? pool_ : MemPool::getCurrent()) {
    link = pool->add(this);
}

MemRef::~MemRef() {
    pool->remove(link);
}
