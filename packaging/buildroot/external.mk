include $(sort $(wildcard $(BR2_EXTERNAL_TAVRIN_PATH)/package/*/*.mk))
