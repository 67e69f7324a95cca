/*
 * Draws Dear ImGui frames into an SDL window through Vulkan. init builds the chain from instance
 * to swapchain, then starts the two ImGui backends and uploads the fonts, each step using handles
 * made by the earlier ones. After that a frame is new_frame, which recreates the swapchain when
 * needed, followed by render, which records, submits and presents. The two share a rebuild flag:
 * render raises it when the swapchain no longer fits the surface, and new_frame clears it once a
 * new one exists. shutdown also undoes an init that stopped partway.
 */
#include <SDL_vulkan.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_vulkan.h>

#include <vector>

#include "ui/kit/shell_backend.h"

namespace nv::ui::detail {

namespace {

std::string vk_error(const char* what, VkResult r) { return std::string(what) + " (Vulkan error " + std::to_string(r) + ")"; }

class VulkanBackend final : public RenderBackend {
public:
    uint32_t window_flags() const override { return SDL_WINDOW_VULKAN; }

    // Returns at the first failing step and leaves what was already made in the members; shutdown
    // releases it, going by the null handles and the three setup flags.
    Status init(SDL_Window* window, const WindowOptions& options) override {
        window_ = window;
        unsigned n = 0;
        // The first call only asks for the number of extensions, and the second fills a list of
        // that size.
        if (!SDL_Vulkan_GetInstanceExtensions(window, &n, nullptr))
            return fail(std::string("Vulkan is not available: ") + SDL_GetError());
        std::vector<const char*> exts(n);
        SDL_Vulkan_GetInstanceExtensions(window, &n, exts.data());

        VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
        app.pApplicationName = "Norvalen";
        app.apiVersion = VK_API_VERSION_1_0;
        VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
        ici.pApplicationInfo = &app;
        ici.enabledExtensionCount = n;
        ici.ppEnabledExtensionNames = exts.data();
        if (VkResult r = vkCreateInstance(&ici, nullptr, &instance_); r != VK_SUCCESS)
            return fail(vk_error("could not create a Vulkan instance", r));

        uint32_t count = 0;
        vkEnumeratePhysicalDevices(instance_, &count, nullptr);
        if (count == 0) return fail("no graphics adapter found");
        std::vector<VkPhysicalDevice> gpus(count);
        vkEnumeratePhysicalDevices(instance_, &count, gpus.data());
        // The first device that is not a CPU, else the first one.
        gpu_ = gpus[0];
        for (auto g : gpus) {
            // With a CPU device listed first and a discrete one second, the loop stops at the
            // second; with a CPU device alone, the default set above stands.
            VkPhysicalDeviceProperties p;
            vkGetPhysicalDeviceProperties(g, &p);
            if (p.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU) {
                gpu_ = g;
                break;
            }
        }
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(gpu_, &props);
        info_.adapter_name = props.deviceName;
        info_.api = "Vulkan";
        switch (props.deviceType) {
            case VK_PHYSICAL_DEVICE_TYPE_CPU: info_.device_kind = 0; break;
            case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: info_.device_kind = 1; break;
            case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: info_.device_kind = 2; break;
            case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: info_.device_kind = 3; break;
            default: info_.device_kind = 4;
        }
        info_.driver_name = "Vulkan";
        // The packed version is cut to major and minor, so 1.3.250 reads "1.3".
        info_.driver_info = std::to_string(VK_VERSION_MAJOR(props.apiVersion)) + "." +
                            std::to_string(VK_VERSION_MINOR(props.apiVersion));

        // The surface has to exist before a queue family is chosen, because presentation support
        // is asked for per family and surface.
        if (!SDL_Vulkan_CreateSurface(window, instance_, &wd_.Surface))
            return fail(std::string("could not create a Vulkan surface: ") + SDL_GetError());

        uint32_t qn = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(gpu_, &qn, nullptr);
        std::vector<VkQueueFamilyProperties> qf(qn);
        vkGetPhysicalDeviceQueueFamilyProperties(gpu_, &qn, qf.data());
        // UINT32_MAX marks "none found", since 0 is a valid family index.
        family_ = UINT32_MAX;
        for (uint32_t i = 0; i < qn; ++i) {
            VkBool32 present = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(gpu_, i, wd_.Surface, &present);
            // One family must do both drawing and presenting, so a single queue serves both and
            // swapchain images need no transfer between families.
            if ((qf[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && present) {
                family_ = i;
                break;
            }
        }
        if (family_ == UINT32_MAX) return fail("the graphics adapter cannot present to the window");

        const char* dev_exts[] = {"VK_KHR_swapchain"};
        float prio = 1.0f;
        VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        qci.queueFamilyIndex = family_;
        qci.queueCount = 1;
        qci.pQueuePriorities = &prio;
        VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        dci.queueCreateInfoCount = 1;
        dci.pQueueCreateInfos = &qci;
        dci.enabledExtensionCount = 1;
        dci.ppEnabledExtensionNames = dev_exts;
        if (VkResult r = vkCreateDevice(gpu_, &dci, nullptr, &device_); r != VK_SUCCESS)
            return fail(vk_error("could not create the Vulkan device", r));
        vkGetDeviceQueue(device_, family_, 0, &queue_);

        // Room for 64 descriptor sets with one image sampler each. The free flag lets a set be
        // given back singly, without resetting the whole pool.
        VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 64}};
        VkDescriptorPoolCreateInfo pci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        pci.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        pci.maxSets = 64;
        pci.poolSizeCount = 1;
        pci.pPoolSizes = sizes;
        if (VkResult r = vkCreateDescriptorPool(device_, &pci, nullptr, &pool_); r != VK_SUCCESS)
            return fail(vk_error("could not create a descriptor pool", r));

        // In order of preference. Both are UNORM, so the hardware applies no sRGB conversion when
        // colours are written.
        const VkFormat formats[] = {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM};
        wd_.SurfaceFormat = ImGui_ImplVulkanH_SelectSurfaceFormat(gpu_, wd_.Surface, formats, 2,
                                                                  VK_COLORSPACE_SRGB_NONLINEAR_KHR);
        // FIFO is the mode Vulkan requires of every presentable surface, so it stands alone for
        // vsync and comes last as the fallback without it.
        VkPresentModeKHR modes_vsync[] = {VK_PRESENT_MODE_FIFO_KHR};
        VkPresentModeKHR modes_free[] = {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR,
                                         VK_PRESENT_MODE_FIFO_KHR};
        wd_.PresentMode = options.vsync ? ImGui_ImplVulkanH_SelectPresentMode(gpu_, wd_.Surface, modes_vsync, 1)
                                        : ImGui_ImplVulkanH_SelectPresentMode(gpu_, wd_.Surface, modes_free, 3);
        info_.surface_format = wd_.SurfaceFormat.format == VK_FORMAT_B8G8R8A8_UNORM ? "Bgra8Unorm" : "Rgba8Unorm";
        // At least two images whatever the option says: a latency of 1 gives 2, and 3 stays 3.
        min_images_ = static_cast<uint32_t>(std::max(2, options.max_frame_latency));

        int w = 0, h = 0;
        // Swapchain images are measured in pixels, which can differ from the window's size in
        // points on a high-density display.
        SDL_Vulkan_GetDrawableSize(window, &w, &h);
        ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, gpu_, device_, &wd_, family_, nullptr, w, h, min_images_);
        // From here on the surface is released together with the swapchain window, not by itself.
        window_made_ = true;

        if (!ImGui_ImplSDL2_InitForVulkan(window)) return fail("could not set up SDL input for Vulkan");
        sdl_ok_ = true;
        ImGui_ImplVulkan_InitInfo ii{};
        ii.Instance = instance_;
        ii.PhysicalDevice = gpu_;
        ii.Device = device_;
        ii.QueueFamily = family_;
        ii.Queue = queue_;
        ii.DescriptorPool = pool_;
        ii.MinImageCount = min_images_;
        ii.ImageCount = wd_.ImageCount;
        ii.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
        // Needs the render pass made with the swapchain above, so it cannot come earlier.
        if (!ImGui_ImplVulkan_Init(&ii, wd_.RenderPass)) return fail("could not set up the Vulkan renderer");
        vk_ok_ = true;
        // Comes last because it records into a swapchain frame's command buffer and calls the
        // renderer that was just set up.
        return upload_fonts();
    }

    GpuInfo info() const override { return info_; }

    void new_frame() override {
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window_, &w, &h);
        // Comparing sizes catches a resize even when Vulkan has not reported one. At zero size, as
        // when minimised, nothing is rebuilt and a pending request stays set for a later frame.
        if (rebuild_ || w != wd_.Width || h != wd_.Height) {
            if (w > 0 && h > 0) {
                ImGui_ImplVulkan_SetMinImageCount(min_images_);
                ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, gpu_, device_, &wd_, family_, nullptr, w, h,
                                                       min_images_);
                // The frames were just recreated, so an index from the old set is dropped.
                wd_.FrameIndex = 0;
                rebuild_ = false;
            }
        }
        ImGui_ImplVulkan_NewFrame();
        ImGui_ImplSDL2_NewFrame();
    }

    void render(ImDrawData* data, Rgba clear, CapturedFrame* capture) override {
        (void)capture;  // no capture from the Vulkan swapchain yet
        // While a rebuild is pending the frame is skipped, and the next new_frame gets to replace
        // the swapchain first.
        if (data->DisplaySize.x <= 0 || data->DisplaySize.y <= 0 || rebuild_) return;
        Rgba c = unmultiply(clear);
        // Channels go from 0..255 to 0..1, so 51 becomes 0.2; alpha is fixed at 1 whatever the
        // clear colour holds.
        wd_.ClearValue.color.float32[0] = c.r / 255.0f;
        wd_.ClearValue.color.float32[1] = c.g / 255.0f;
        wd_.ClearValue.color.float32[2] = c.b / 255.0f;
        wd_.ClearValue.color.float32[3] = 1.0f;

        // Semaphores have their own index because the image index is not known until the acquire,
        // which already needs one of them.
        VkSemaphore acquired = wd_.FrameSemaphores[wd_.SemaphoreIndex].ImageAcquiredSemaphore;
        VkSemaphore done = wd_.FrameSemaphores[wd_.SemaphoreIndex].RenderCompleteSemaphore;
        VkResult r = vkAcquireNextImageKHR(device_, wd_.Swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE, &wd_.FrameIndex);
        // Gives up this frame before anything is recorded.
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
            rebuild_ = true;
            return;
        }
        ImGui_ImplVulkanH_Frame* fd = &wd_.Frames[wd_.FrameIndex];
        // The command pool must not be reset while the GPU still runs this image's previous
        // commands; the fence passed to the submit below tells when they are done.
        vkWaitForFences(device_, 1, &fd->Fence, VK_TRUE, UINT64_MAX);
        vkResetFences(device_, 1, &fd->Fence);
        vkResetCommandPool(device_, fd->CommandPool, 0);
        VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(fd->CommandBuffer, &bi);
        VkRenderPassBeginInfo rp{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
        rp.renderPass = wd_.RenderPass;
        rp.framebuffer = fd->Framebuffer;
        rp.renderArea.extent.width = static_cast<uint32_t>(wd_.Width);
        rp.renderArea.extent.height = static_cast<uint32_t>(wd_.Height);
        rp.clearValueCount = 1;
        rp.pClearValues = &wd_.ClearValue;
        vkCmdBeginRenderPass(fd->CommandBuffer, &rp, VK_SUBPASS_CONTENTS_INLINE);
        ImGui_ImplVulkan_RenderDrawData(data, fd->CommandBuffer);
        vkCmdEndRenderPass(fd->CommandBuffer);
        vkEndCommandBuffer(fd->CommandBuffer);
        // The wait holds back only colour output, so earlier stages may run before the image is
        // available.
        VkPipelineStageFlags stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.waitSemaphoreCount = 1;
        si.pWaitSemaphores = &acquired;
        si.pWaitDstStageMask = &stage;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &fd->CommandBuffer;
        si.signalSemaphoreCount = 1;
        si.pSignalSemaphores = &done;
        vkQueueSubmit(queue_, 1, &si, fd->Fence);

        VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
        pi.waitSemaphoreCount = 1;
        // Presentation waits for the semaphore the submit signals, so the image is shown only
        // after drawing has finished.
        pi.pWaitSemaphores = &done;
        pi.swapchainCount = 1;
        pi.pSwapchains = &wd_.Swapchain;
        pi.pImageIndices = &wd_.FrameIndex;
        r = vkQueuePresentKHR(queue_, &pi);
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) rebuild_ = true;
        // With three images the index runs 0, 1, 2, 0.
        wd_.SemaphoreIndex = (wd_.SemaphoreIndex + 1) % wd_.ImageCount;
    }

    void reload_fonts() override { (void)upload_fonts(); }

    void shutdown() override {
        // Nothing may be destroyed while the GPU still uses it. What follows goes from dependents
        // to owners: the ImGui backends, swapchain, pool, device and finally instance.
        if (device_) vkDeviceWaitIdle(device_);
        if (vk_ok_) ImGui_ImplVulkan_Shutdown();
        if (sdl_ok_) ImGui_ImplSDL2_Shutdown();
        if (window_made_) ImGui_ImplVulkanH_DestroyWindow(instance_, device_, &wd_, nullptr);
        else if (wd_.Surface) vkDestroySurfaceKHR(instance_, wd_.Surface, nullptr);
        if (pool_) vkDestroyDescriptorPool(device_, pool_, nullptr);
        if (device_) vkDestroyDevice(device_, nullptr);
        if (instance_) vkDestroyInstance(instance_, nullptr);
        // Clearing the flags and handles makes a second call do nothing, which matters because the
        // destructor calls this again after an explicit shutdown.
        vk_ok_ = sdl_ok_ = window_made_ = false;
        wd_.Surface = VK_NULL_HANDLE;
        pool_ = VK_NULL_HANDLE;
        device_ = VK_NULL_HANDLE;
        instance_ = VK_NULL_HANDLE;
    }
    ~VulkanBackend() override { shutdown(); }

private:
    Status upload_fonts() {
        // Borrows the current frame's command pool, so work that may still use it has to finish
        // first.
        vkDeviceWaitIdle(device_);
        ImGui_ImplVulkanH_Frame* fd = &wd_.Frames[wd_.FrameIndex];
        vkResetCommandPool(device_, fd->CommandPool, 0);
        VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(fd->CommandBuffer, &bi);
        ImGui_ImplVulkan_CreateFontsTexture(fd->CommandBuffer);
        vkEndCommandBuffer(fd->CommandBuffer);
        VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.commandBufferCount = 1;
        si.pCommandBuffers = &fd->CommandBuffer;
        if (VkResult r = vkQueueSubmit(queue_, 1, &si, VK_NULL_HANDLE); r != VK_SUCCESS)
            return fail(vk_error("could not upload the fonts", r));
        // The submit carries no fence, so this wait is what ensures the copy is done before the
        // upload buffers are destroyed.
        vkDeviceWaitIdle(device_);
        ImGui_ImplVulkan_DestroyFontUploadObjects();
        return {};
    }

    // Not owned, but read in every new_frame, so the window must outlive its use here.
    SDL_Window* window_ = nullptr;
    VkInstance instance_ = VK_NULL_HANDLE;
    VkPhysicalDevice gpu_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    uint32_t family_ = 0, min_images_ = 2;
    ImGui_ImplVulkanH_Window wd_;
    GpuInfo info_;
    // The first three record which setup steps succeeded, for shutdown.
    bool sdl_ok_ = false, vk_ok_ = false, window_made_ = false, rebuild_ = false;
};

}  // namespace

// The returned backend holds no Vulkan objects until init is called.
std::unique_ptr<RenderBackend> make_vulkan_backend() { return std::make_unique<VulkanBackend>(); }

}  // namespace nv::ui::detail
