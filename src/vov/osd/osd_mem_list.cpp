// The intrusive lists of OSD_mem: each node knows the list that holds it.
#include "src/vov/osd/osd_mem.h"

namespace vov::osd {

// An end node moves its owner's head or tail. The links are cleared last, as both steps read them.
void osd_mem_list_remove(OSDMemNode *node)
{
	OSDMemList *list = node->owner;
	if (node->prev)
		node->prev->next = node->next;
	else if (list)
		list->head = node->next;
	if (node->next)
		node->next->prev = node->prev;
	else if (list)
		list->tail = node->prev;
	node->next = node->prev = nullptr;
	node->owner = nullptr;
}

// NEW_NODE joins the list that holds NODE; it must be on no list itself, as its old links are
// overwritten.
void osd_mem_list_insert_before(OSDMemNode *node, OSDMemNode *new_node)
{
	OSDMemList *list = node->owner;
	new_node->owner = list;
	new_node->next = node;
	new_node->prev = node->prev;
	if (node->prev)
		node->prev->next = new_node;
	else if (list)
		list->head = new_node;
	node->prev = new_node;
}

// NODE must be unlinked first: its links are overwritten without telling its old neighbours.
void osd_mem_list_append(OSDMemList *list, OSDMemNode *node)
{
	node->owner = list;
	node->next = nullptr;
	node->prev = list->tail;
	if (list->tail)
		list->tail->next = node;
	else
		list->head = node;
	list->tail = node;
}

} // namespace vov::osd
