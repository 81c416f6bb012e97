// Another process that runs until it is ended: it stands for a second run of the tool holding a lock.
#include <chrono>
#include <thread>

int main()
{
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}
